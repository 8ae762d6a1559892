import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { formatAmount, formatDateTime } from "../../kit";
import { fakeBackend } from "../../shell/testBackend";
import { aReceipt } from "./testReceipts";
import { verifyOutcomes, type VerifyOutcome } from "./verifyOutcomes";
import { VerifyReceiptDialog } from "./VerifyReceiptDialog";

vi.mock("../../kit/shell", async () => (await import("../../shell/shellMock")).shellMock());

// The camera as the dialog sees it: the test plays the decoded texts.
const camera = vi.hoisted(() => ({ read: null as null | ((text: string) => void), started: 0, stopped: 0 }));
vi.mock("../../kit/QrCameraScanner", () => ({
  QrCameraScanner: class {
    async start(onRead: (text: string) => void) {
      camera.started += 1;
      camera.read = onRead;
      return () => {
        camera.stopped += 1;
        camera.read = null;
      };
    }
  },
}));

beforeEach(() => {
  camera.read = null;
  camera.started = 0;
  camera.stopped = 0;
});
afterEach(cleanup);

const settle = () => act(async () => {});
const QR = "MRR1:R-000128:AbCdEfGhIjKlMnOp";

async function open(answers: Parameters<typeof fakeBackend>[0], onOpen?: (id: string) => void) {
  const backend = fakeBackend(answers);
  const onClose = vi.fn();
  render(<VerifyReceiptDialog onClose={onClose} onOpen={onOpen} />);
  await settle();
  const dialog = within(screen.getByRole("dialog", { name: "Verify a receipt" }));
  const field = dialog.getByRole("textbox", { name: "Receipt QR or number" }) as HTMLInputElement;
  const type = async (text: string) => {
    fireEvent.change(field, { target: { value: text } });
    fireEvent.submit(field.closest("form")!);
    await settle();
  };
  return { backend, onClose, dialog, field, type };
}

const answer = (outcome: VerifyOutcome, receipt = aReceipt()) => async () => ({
  outcome,
  receipt: outcome === "NOT_FOUND" ? null : receipt,
});

describe("verification outcomes", () => {
  test.each([
    ["VERIFIED", "typed"],
    ["VOIDED", "scanned"],
    ["FOUND", "typed"],
    ["MISMATCH", "scanned"],
    ["NOT_FOUND", "typed"],
  ] as [VerifyOutcome, "typed" | "scanned"][])("%s (%s) shows its title and message", async (outcome, how) => {
    const receipt = outcome === "VOIDED" ? aReceipt({ status: "VOID", voidReason: "Paid twice" }) : aReceipt();
    const { dialog, backend, type, field } = await open({ verify_receipt: answer(outcome, receipt) });
    if (how === "typed") {
      await type(" r-000128 ");
    } else {
      fireEvent.click(dialog.getByRole("button", { name: "Camera" }));
      await settle();
      await act(async () => camera.read!(QR));
    }
    // The text goes to the back end as it came, untrimmed.
    expect(backend.calls("verify_receipt")[0][1]).toEqual({ code: how === "typed" ? " r-000128 " : QR });
    const panel = within(dialog.getByRole("status"));
    expect(panel.getByText(verifyOutcomes[outcome].title)).toBeTruthy();
    expect(panel.getByText(verifyOutcomes[outcome].message)).toBeTruthy();
    expect(field.value).toBe("");
    expect(panel.queryByText(QR)).toBeNull();
    if (outcome === "NOT_FOUND") {
      expect(panel.queryByRole("term")).toBeNull();
    } else {
      const facts = panel.getAllByRole("term").map((term) => [term.textContent, term.nextElementSibling?.textContent]);
      expect(facts).toEqual([
        ["Receipt", "R-000128"],
        ["Amount", formatAmount(5000, "LKR")],
        ["Member", "Ada Lovelace M-0007"],
        ["Paid on", formatDateTime("2026-03-04T09:15:00")],
        ["Description", "Monthly membership"],
        ["Method", "Cash"],
        ...(outcome === "VOIDED" ? [["Void reason", "Paid twice"]] : []),
      ]);
    }
  });

  test("the outcome texts are exact", () => {
    expect(Object.fromEntries(Object.entries(verifyOutcomes).map(([key, info]) => [key, [info.tone, info.title]]))).toEqual({
      VERIFIED: ["success", "Genuine receipt"],
      VOIDED: ["danger", "Voided receipt"],
      FOUND: ["warning", "Receipt found"],
      MISMATCH: ["danger", "Does not match our records"],
      NOT_FOUND: ["danger", "No such receipt"],
    });
    expect(verifyOutcomes.MISMATCH.message).toBe(
      "The QR code does not match this receipt’s payment. The receipt may have been altered.",
    );
  });
});

describe("verification dialog", () => {
  test("opens with the field focused, Check disabled while blank, and no method shows a dash", async () => {
    const { dialog, field, type } = await open({
      verify_receipt: answer("FOUND", aReceipt({ method: null })),
    });
    expect(document.activeElement).toBe(field);
    expect(field.placeholder).toBe("Scan the QR, or type e.g. R-000128");
    const checkButton = dialog.getByRole("button", { name: "Check" }) as HTMLButtonElement;
    expect(checkButton.disabled).toBe(true);
    fireEvent.change(field, { target: { value: "   " } });
    expect(checkButton.disabled).toBe(true);
    await type("R-000128");
    const method = dialog.getByText("Method").nextElementSibling;
    expect(method?.textContent).toBe("—");
    expect(document.activeElement).toBe(field);
  });

  test("a failing check shows the back end's text and keeps the field, camera and earlier result", async () => {
    let fail = false;
    const { dialog, field, type } = await open({
      verify_receipt: async () => {
        if (fail) throw "This QR code is not an Ombrelin receipt.";
        return { outcome: "FOUND", receipt: aReceipt() };
      },
    });
    await type("R-000128");
    fail = true;
    fireEvent.click(dialog.getByRole("button", { name: "Camera" }));
    await settle();
    await type("MRR1:R-000128");
    expect(dialog.getByRole("alert").textContent).toBe("This QR code is not an Ombrelin receipt.");
    expect(field.value).toBe("MRR1:R-000128");
    expect(dialog.getByRole("button", { name: "Stop" }).getAttribute("aria-pressed")).toBe("true");
    expect(dialog.getByText("Receipt found")).toBeTruthy();
    expect(document.activeElement).toBe(field);
  });

  test("a successful camera read switches the camera off; the toggle shows its state", async () => {
    const { dialog } = await open({ verify_receipt: answer("VERIFIED") });
    const toggle = dialog.getByRole("button", { name: "Camera" });
    expect(toggle.getAttribute("aria-pressed")).toBe("false");
    fireEvent.click(toggle);
    await settle();
    expect(dialog.getByRole("button", { name: "Stop" }).getAttribute("aria-pressed")).toBe("true");
    expect(document.querySelector("video.verify-video")).not.toBeNull();
    expect(camera.started).toBe(1);
    await act(async () => camera.read!(QR));
    expect(dialog.getByRole("button", { name: "Camera" }).getAttribute("aria-pressed")).toBe("false");
    expect(document.querySelector("video")).toBeNull();
    expect(camera.stopped).toBe(1);
  });

  test("Open receipt appears with a receipt and an open action; Done closes", async () => {
    const onOpen = vi.fn();
    const { dialog, type, onClose } = await open({ verify_receipt: answer("VERIFIED") }, onOpen);
    expect(dialog.queryByRole("button", { name: "Open receipt" })).toBeNull();
    await type(QR);
    fireEvent.click(dialog.getByRole("button", { name: "Open receipt" }));
    expect(onOpen).toHaveBeenCalledWith("p-1");
    fireEvent.click(dialog.getByRole("button", { name: "Done" }));
    expect(onClose).toHaveBeenCalled();
  });

  test("no Open receipt without an open action, nor for a receipt that does not exist", async () => {
    const first = await open({ verify_receipt: answer("VERIFIED") });
    await first.type(QR);
    expect(first.dialog.queryByRole("button", { name: "Open receipt" })).toBeNull();
    cleanup();
    const second = await open({ verify_receipt: answer("NOT_FOUND") }, vi.fn());
    await second.type("R-999999");
    expect(second.dialog.queryByRole("button", { name: "Open receipt" })).toBeNull();
  });
});
