import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { fakeBackend } from "../../shell/testBackend";
import { ReceiptDialog } from "./ReceiptDialog";
import { aDesign, aReceipt } from "./testReceipts";

vi.mock("../../kit/shell", async () => (await import("../../shell/shellMock")).shellMock());

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const settle = () => act(async () => {});
const pageRules = () => [...document.head.querySelectorAll("style[data-print-page]")].map((style) => style.textContent);

async function open(answers: Parameters<typeof fakeBackend>[0], paymentId = "p-1") {
  const backend = fakeBackend(answers);
  const onClose = vi.fn();
  const view = render(<ReceiptDialog paymentId={paymentId} onClose={onClose} />);
  await settle();
  return { backend, onClose, view, dialog: within(screen.getByRole("dialog")) };
}

const receiptAnswer = (defaultPaper: "A4" | "80mm" = "A4") => async () => ({
  receipt: aReceipt(),
  design: aDesign({ defaultPaper }),
});

describe("receipt dialog", () => {
  test("loads the payment's receipt and prints it on the design's default paper", async () => {
    const print = vi.spyOn(window, "print").mockImplementation(() => {});
    const { backend, dialog } = await open({ get_receipt: receiptAnswer() });
    expect(backend.calls("get_receipt")[0][1]).toEqual({ paymentId: "p-1" });
    expect(screen.getByRole("dialog", { name: "Receipt R-000128" })).toBeTruthy();
    expect(dialog.getByRole("article", { name: "Payment receipt R-000128" })).toBeTruthy();
    const area = dialog.getByRole("article").closest(".print-area");
    expect(area?.classList.contains("keep-colors")).toBe(true);
    const papers = within(dialog.getByRole("group", { name: "Paper" }));
    expect(papers.getAllByRole("button").map((b) => [b.textContent, b.getAttribute("aria-pressed")])).toEqual([
      ["A4 page", "true"],
      ["80 mm roll", "false"],
    ]);
    expect(pageRules()).toEqual(["@page { size: A4; margin: 0; }"]);
    // The rule comes after every other style of the head.
    expect(document.head.lastElementChild?.hasAttribute("data-print-page")).toBe(true);
    fireEvent.click(dialog.getByRole("button", { name: "Print receipt" }));
    expect(print).toHaveBeenCalledTimes(1);
  });

  test("switching to the roll swaps the page rule; closing removes it; reopening starts on the default paper", async () => {
    const { dialog, view, onClose } = await open({ get_receipt: receiptAnswer() });
    fireEvent.click(dialog.getByRole("button", { name: "80 mm roll" }));
    expect(pageRules()).toEqual(["@page { size: 80mm auto; margin: 0; }"]);
    expect(dialog.getByRole("button", { name: "80 mm roll" }).getAttribute("aria-pressed")).toBe("true");
    expect(dialog.getByRole("article", { name: "Receipt R-000128" })).toBeTruthy();
    fireEvent.click(dialog.getAllByRole("button", { name: "Close" }).at(-1)!);
    expect(onClose).toHaveBeenCalled();
    view.unmount();
    expect(pageRules()).toEqual([]);

    const again = await open({ get_receipt: receiptAnswer() });
    expect(again.dialog.getByRole("button", { name: "A4 page" }).getAttribute("aria-pressed")).toBe("true");
    expect(pageRules()).toEqual(["@page { size: A4; margin: 0; }"]);
  });

  test("a design whose default is the roll opens on the roll", async () => {
    const { dialog } = await open({ get_receipt: receiptAnswer("80mm") });
    expect(dialog.getByRole("article", { name: "Receipt R-000128" })).toBeTruthy();
    expect(pageRules()).toEqual(["@page { size: 80mm auto; margin: 0; }"]);
  });

  test("a failing get_receipt shows its text, keeps the plain title and cannot print", async () => {
    const { dialog } = await open({ get_receipt: () => Promise.reject("This payment has no receipt yet.") });
    expect(dialog.getByRole("alert").textContent).toBe("This payment has no receipt yet.");
    expect(screen.getByRole("dialog", { name: "Receipt" })).toBeTruthy();
    expect(dialog.queryByRole("article")).toBeNull();
    expect((dialog.getByRole("button", { name: "Print receipt" }) as HTMLButtonElement).disabled).toBe(true);
  });

  test("print stays disabled while the receipt loads", async () => {
    const { dialog } = await open({ get_receipt: () => new Promise(() => {}) });
    expect(screen.getByRole("dialog", { name: "Receipt" })).toBeTruthy();
    expect((dialog.getByRole("button", { name: "Print receipt" }) as HTMLButtonElement).disabled).toBe(true);
    expect(pageRules()).toEqual(["@page { size: A4; margin: 0; }"]);
  });
});
