import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { ToastProvider } from "../../kit/toast";
import { fakeBackend } from "../../shell/testBackend";
import type { ReceiptDesign } from "../receipt";
import { ReceiptDesigner } from "./ReceiptDesigner";

vi.mock("../../kit/shell", async () => (await import("../../shell/shellMock")).shellMock());
// The preview shows what the stage was given; the stage itself is the receipts' own.
vi.mock("../receipt", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../receipt")>()),
  ReceiptStage: (props: { paper: string; maxZoom?: number; design: ReceiptDesign; receipt: { currency: string } }) => (
    <output aria-label="stage">
      {JSON.stringify({
        paper: props.paper,
        maxZoom: props.maxZoom,
        accent: props.design.accent,
        name: props.design.business.name,
        currency: props.receipt.currency,
      })}
    </output>
  ),
}));

afterEach(cleanup);

function design(overrides: Partial<ReceiptDesign> = {}): ReceiptDesign {
  return {
    business: { name: "Iron Temple", address: "12 Galle Road", phone: "+94771234567", email: "desk@iron.example", registration: "" },
    logo: null,
    accent: "navy",
    defaultPaper: "A4",
    a4: {
      title: "Payment receipt",
      showQr: true,
      showMemberContact: true,
      showSignature: true,
      notes: "",
      footer: "Thank you for training with us.",
    },
    thermal: { showLogo: true, showQr: false, showCashier: true, footer: "Thank you! See you at the gym." },
    ...overrides,
  };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

async function settle() {
  await act(async () => {});
}

type Answers = Parameters<typeof fakeBackend>[0];

async function open(answers: Answers = {}) {
  const backend = fakeBackend({
    get_receipt_design: async () => design(),
    get_settings: async () => ({ currency: "USD" }),
    save_receipt_design: async (args) => args.design,
    ...answers,
  });
  render(
    <ToastProvider>
      <ReceiptDesigner />
    </ToastProvider>,
  );
  await settle();
  return backend;
}

const input = (label: string) => screen.getByLabelText(new RegExp(`^${label}`)) as HTMLInputElement;
const type = (label: string, value: string) => fireEvent.change(input(label), { target: { value } });
const saveButton = () => screen.getByRole("button", { name: /^(Save design|Saving…)$/ }) as HTMLButtonElement;
const discard = () => screen.queryByRole("button", { name: "Discard changes" });
const stage = () => JSON.parse(screen.getByRole("status", { name: "stage" }).textContent!);
const tab = (name: string) => screen.getByRole("tab", { name: new RegExp(`^${name}`) });
const printOn = (name: string) => within(screen.getByRole("group", { name: "Print on" })).getByRole("button", { name });
const group = (name: string) => screen.queryByRole("group", { name });

describe("receipt designer", () => {
  test("opens on the loaded design: A4 tab, clean, nothing to save; the sample in LKR until the gym's currency comes", async () => {
    const settings = deferred<unknown>();
    await open({ get_settings: () => settings.promise });
    expect(screen.getByRole("heading", { name: "Receipts" })).toBeTruthy();
    expect(input("Business name").value).toBe("Iron Temple");
    expect(input("Address").value).toBe("12 Galle Road");
    expect(tab("A4 page").getAttribute("aria-selected")).toBe("true");
    expect(tab("80 mm roll").getAttribute("aria-selected")).toBe("false");
    expect(printOn("A4 page").getAttribute("aria-pressed")).toBe("true");
    expect(group("A4 page")).toBeTruthy();
    expect(group("80 mm roll")).toBeNull();
    expect(saveButton().disabled).toBe(true);
    expect(discard()).toBeNull();
    expect(stage()).toEqual({ paper: "A4", maxZoom: 1, accent: "navy", name: "Iron Temple", currency: "LKR" });
    settings.resolve({ currency: "USD" });
    await settle();
    expect(stage().currency).toBe("USD");
  });

  test("a load failure shows its text in place of the section", async () => {
    await open({ get_receipt_design: () => Promise.reject("Database error: disk I/O error") });
    expect(screen.getByRole("alert").textContent).toBe("Database error: disk I/O error");
    expect(screen.queryByRole("heading", { name: "Receipts" })).toBeNull();
  });

  test("an edit makes the draft dirty and shows on the preview; typing the old value back makes it clean", async () => {
    await open();
    type("Business name", "Iron Temple Gym");
    expect(saveButton().disabled).toBe(false);
    expect(discard()).toBeTruthy();
    expect(stage().name).toBe("Iron Temple Gym");
    type("Business name", "Iron Temple");
    expect(saveButton().disabled).toBe(true);
    expect(discard()).toBeNull();
  });

  test("Discard changes brings every field back to the saved design", async () => {
    await open();
    type("Footer", "See you");
    fireEvent.click(within(screen.getByRole("radiogroup", { name: "Accent colour" })).getByRole("radio", { name: "Plum" }));
    expect(stage().accent).toBe("plum");
    fireEvent.click(discard()!);
    expect(input("Footer").value).toBe("Thank you for training with us.");
    expect(stage().accent).toBe("navy");
    expect((screen.getByRole("radio", { name: "Navy" }) as HTMLInputElement).checked).toBe(true);
    expect(saveButton().disabled).toBe(true);
  });

  test("a tab switches the settings and the preview, not the default paper", async () => {
    await open();
    fireEvent.click(tab("80 mm roll"));
    expect(tab("80 mm roll").getAttribute("aria-selected")).toBe("true");
    expect(group("80 mm roll")).toBeTruthy();
    expect(screen.getByText("Thermal printers print in black only, so the accent colour isn’t used here.")).toBeTruthy();
    expect(group("A4 page")).toBeNull();
    expect(stage()).toMatchObject({ paper: "80mm", maxZoom: 1.15 });
    expect(printOn("A4 page").getAttribute("aria-pressed")).toBe("true");
    expect(saveButton().disabled).toBe(true);
    fireEvent.click(screen.getByRole("checkbox", { name: "Verification QR code" }));
    expect(saveButton().disabled).toBe(false);
  });

  test.each([
    ["before any tab was picked, the tab follows", null, "80mm"],
    ["after A4 was picked, the tab stays", "A4 page", "A4"],
  ])("Print on 80 mm roll %s", async (_, picked, shown) => {
    await open();
    if (picked) fireEvent.click(tab(picked));
    fireEvent.click(printOn("80 mm roll"));
    expect(printOn("80 mm roll").getAttribute("aria-pressed")).toBe("true");
    expect(stage().paper).toBe(shown);
    expect(saveButton().disabled).toBe(false);
  });

  test("saving sends the whole draft; the answer becomes both saved design and draft", async () => {
    const answer = deferred<unknown>();
    const backend = await open({ save_receipt_design: () => answer.promise });
    type("Title", "   ");
    fireEvent.click(screen.getByRole("radio", { name: "Teal" }));
    fireEvent.click(saveButton());
    await settle();
    expect(saveButton().textContent).toBe("Saving…");
    expect(saveButton().disabled).toBe(true);
    expect((discard() as HTMLButtonElement).disabled).toBe(true);
    const sent = backend.calls("save_receipt_design")[0][1] as { design: ReceiptDesign };
    expect(sent).toEqual({ design: design({ accent: "teal", a4: { ...design().a4, title: "   " } }) });
    answer.resolve(design({ accent: "teal" }));
    await settle();
    expect(input("Title").value).toBe("Payment receipt");
    expect(saveButton().textContent).toBe("Save design");
    expect(saveButton().disabled).toBe(true);
    expect(discard()).toBeNull();
    expect(screen.getByText("Receipt design saved.")).toBeTruthy();
  });

  test("a refused save shows the back end's text and keeps the draft", async () => {
    await open({ save_receipt_design: () => Promise.reject("Enter the business name for receipts.") });
    type("Business name", "A");
    fireEvent.submit(input("Business name").form!);
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Enter the business name for receipts.");
    expect(input("Business name").value).toBe("A");
    expect(saveButton().disabled).toBe(false);

    // Discarding the refused draft takes its refusal with it.
    fireEvent.click(discard()!);
    expect(input("Business name").value).toBe("Iron Temple");
    expect(screen.queryByRole("alert")?.textContent ?? "").toBe("");
  });

  test("typing limits follow the back end's", async () => {
    await open();
    const limits = { "Business name": 80, Address: 160, Phone: 40, Email: 120, "Registration or tax number": 60, Title: 40, Notes: 400 };
    for (const [label, limit] of Object.entries(limits)) expect([label, input(label).maxLength]).toEqual([label, limit]);
    expect(input("Footer").maxLength).toBe(140);
    fireEvent.click(tab("80 mm roll"));
    expect(input("Footer").maxLength).toBe(100);
  });
});
