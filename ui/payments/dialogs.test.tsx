import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import type { ReactElement } from "react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { formatAmount, formatDate, todayText } from "../kit";
import { fakeBackend } from "../shell/testBackend";
import { OtherChargeDialog } from "./OtherChargeDialog";
import { SellPlanDialog } from "./SellPlanDialog";
import { TakePaymentDialog } from "./TakePaymentDialog";
import { renderAs, settle, toastTexts } from "./testRender";
import type { PaymentSummary } from "./types";
import { VoidPaymentDialog } from "./VoidPaymentDialog";

vi.mock("../kit/shell", async () => (await import("../shell/shellMock")).shellMock());

afterEach(cleanup);

const fee: PaymentSummary = { id: "p-1", memberName: "Ama Perera", description: "Registration fee", amount: 2500, currency: "LKR" };

const packages = [
  { id: "k-1", name: "Monthly", description: null, price: 4500, currency: "LKR", durationValue: 1, durationUnit: "MONTHS", isActive: true, activeMembers: 3 },
  { id: "k-2", name: "Day pass", description: null, price: 750.5, currency: "LKR", durationValue: 1, durationUnit: "DAYS", isActive: true, activeMembers: 0 },
];

async function open(ui: ReactElement, answers: Parameters<typeof fakeBackend>[0], title: string) {
  const backend = fakeBackend(answers);
  renderAs("FRONT_DESK", ui);
  await settle();
  const dialog = within(screen.getByRole("dialog", { name: title }));
  return { backend, dialog };
}

const sentInput = (backend: ReturnType<typeof fakeBackend>, command: string) =>
  (backend.calls(command)[0][1] as { input: Record<string, unknown> }).input;

async function click(element: HTMLElement) {
  fireEvent.click(element);
  await settle();
}

describe("take payment", () => {
  test("shows the payment, focuses the method and offers the four methods with cash first", async () => {
    const { dialog } = await open(<TakePaymentDialog payment={fee} onClose={vi.fn()} onDone={vi.fn()} />, {}, "Take payment");
    expect(dialog.getByText("Ama Perera").tagName).toBe("STRONG");
    expect(dialog.getByText(/· Registration fee/)).toBeTruthy();
    const method = dialog.getByRole("combobox", { name: "Method" }) as HTMLSelectElement;
    expect(document.activeElement).toBe(method);
    expect(method.value).toBe("CASH");
    expect(within(method).getAllByRole("option").map((option) => [option.getAttribute("value"), option.textContent])).toEqual([
      ["CASH", "Cash"],
      ["CARD", "Card"],
      ["BANK_TRANSFER", "Bank transfer"],
      ["OTHER", "Other"],
    ]);
    expect(dialog.getByRole("button", { name: `Confirm ${formatAmount(2500, "LKR")}` })).toBeTruthy();
  });

  test.each([
    ["an empty reference is left out", "", { id: "p-1", method: "CARD" }],
    ["a typed reference is sent", "TX-77", { id: "p-1", method: "CARD", reference: "TX-77" }],
  ])("%s; the toast names the receipt and done gets its number", async (_, reference, sent) => {
    const onDone = vi.fn();
    const { backend, dialog } = await open(
      <TakePaymentDialog payment={fee} onClose={vi.fn()} onDone={onDone} />,
      { mark_payment_paid: async () => "R-000042" },
      "Take payment",
    );
    fireEvent.change(dialog.getByRole("combobox", { name: "Method" }), { target: { value: "CARD" } });
    fireEvent.change(dialog.getByRole("textbox", { name: "Reference (optional)" }), { target: { value: reference } });
    await click(dialog.getByRole("button", { name: /^Confirm/ }));
    expect(backend.calls("mark_payment_paid").map(([, args]) => args)).toEqual([sent]);
    expect(toastTexts()).toEqual(["Paid · receipt R-000042"]);
    expect(onDone).toHaveBeenCalledWith("R-000042");
  });

  test("the confirm button is disabled while the call runs", async () => {
    let answer: (value: string) => void = () => {};
    const { dialog } = await open(
      <TakePaymentDialog payment={fee} onClose={vi.fn()} onDone={vi.fn()} />,
      { mark_payment_paid: () => new Promise((resolve) => (answer = resolve)) },
      "Take payment",
    );
    const confirm = dialog.getByRole("button", { name: /^Confirm/ }) as HTMLButtonElement;
    await click(confirm);
    expect(confirm.disabled).toBe(true);
    answer("R-000001");
    await settle();
    expect(confirm.disabled).toBe(false);
  });
});

describe("void payment", () => {
  test("explains what voiding does, focuses the reason and sends it as typed", async () => {
    const onDone = vi.fn();
    const { backend, dialog } = await open(
      <VoidPaymentDialog payment={fee} onClose={vi.fn()} onDone={onDone} />,
      { void_payment: async () => null },
      "Void payment",
    );
    expect(dialog.getByText(/^Ama Perera · Registration fee · /).textContent).toBe(
      `Ama Perera · Registration fee · ${formatAmount(2500, "LKR")}. Voided payments stay in the records but no longer count as collected or owed.`,
    );
    const reason = dialog.getByRole("textbox", { name: "Reason" });
    expect(document.activeElement).toBe(reason);
    fireEvent.change(reason, { target: { value: "  wrong member " } });
    await click(dialog.getByRole("button", { name: "Void payment" }));
    expect(backend.calls("void_payment").map(([, args]) => args)).toEqual([{ id: "p-1", reason: "  wrong member " }]);
    expect(toastTexts()).toEqual(["Payment voided"]);
    expect(onDone).toHaveBeenCalledTimes(1);
  });
});

describe("sell a plan", () => {
  const openSale = (onDone = vi.fn(), sale: () => Promise<unknown> = async () => null) =>
    open(<SellPlanDialog memberId="m-1" onClose={vi.fn()} onDone={onDone} />, {
      list_packages: async () => packages,
      assign_package: sale,
    }, "Sell or renew a plan");

  test("lists the offered packages after a placeholder and asks only for those", async () => {
    const { backend, dialog } = await openSale();
    expect(backend.calls("list_packages").map(([, args]) => args)).toEqual([{ includeInactive: false }]);
    const select = dialog.getByRole("combobox", { name: "Package" }) as HTMLSelectElement;
    expect(document.activeElement).toBe(select);
    expect(within(select).getAllByRole("option").map((option) => option.textContent)).toEqual([
      "Choose a package…",
      `Monthly — ${formatAmount(4500, "LKR")} / 1 month`,
      `Day pass — ${formatAmount(750.5, "LKR")} / 1 day`,
    ]);
  });

  test("choosing a package fills the amount, which may then be changed or cleared", async () => {
    const { dialog } = await openSale();
    const amount = dialog.getByRole("spinbutton", { name: /^Amount/ }) as HTMLInputElement;
    const save = dialog.getByRole("button", { name: "Save and take payment" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.change(dialog.getByRole("combobox", { name: "Package" }), { target: { value: "k-2" } });
    expect(amount.value).toBe("750.5");
    expect(save.disabled).toBe(false);
    fireEvent.change(amount, { target: { value: "600" } });
    expect(amount.value).toBe("600");
    fireEvent.change(amount, { target: { value: "" } });
    expect(amount.value).toBe("");
    fireEvent.change(dialog.getByRole("combobox", { name: "Package" }), { target: { value: "k-1" } });
    expect(amount.value).toBe("4500");
  });

  test("paid now: sends the sale with method and reference, says Saving… meanwhile, then toasts the period and receipt", async () => {
    let answer: (value: unknown) => void = () => {};
    const onDone = vi.fn();
    const { backend, dialog } = await openSale(onDone, () => new Promise((resolve) => (answer = resolve)));
    fireEvent.change(dialog.getByRole("combobox", { name: "Package" }), { target: { value: "k-1" } });
    fireEvent.change(dialog.getByRole("spinbutton", { name: /^Amount/ }), { target: { value: "4000" } });
    fireEvent.change(dialog.getByRole("combobox", { name: "Method" }), { target: { value: "BANK_TRANSFER" } });
    fireEvent.change(dialog.getByRole("textbox", { name: "Reference (optional)" }), { target: { value: "BT-9" } });
    await click(dialog.getByRole("button", { name: "Save and take payment" }));
    expect(sentInput(backend, "assign_package")).toEqual({
      memberId: "m-1",
      packageId: "k-1",
      amount: 4000,
      payNow: true,
      method: "BANK_TRANSFER",
      reference: "BT-9",
    });
    expect((dialog.getByRole("button", { name: "Saving…" }) as HTMLButtonElement).disabled).toBe(true);
    const result = { subscriptionId: "s-1", paymentId: "p-9", startDate: "2025-03-01", endDate: "2025-03-31", receiptNo: "R-000007" };
    answer(result);
    await settle();
    expect(toastTexts()).toEqual([`Plan set: ${formatDate("2025-03-01")} to ${formatDate("2025-03-31")} · receipt R-000007`]);
    expect(onDone).toHaveBeenCalledWith(result);
  });

  test("unpaid: hides method and reference, still sends the method, leaves out an empty amount and has no receipt in the toast", async () => {
    const { backend, dialog } = await openSale(vi.fn(), async () => ({
      subscriptionId: "s-1",
      paymentId: "p-9",
      startDate: "2025-04-01",
      endDate: "2025-04-30",
      receiptNo: null,
    }));
    fireEvent.change(dialog.getByRole("combobox", { name: "Package" }), { target: { value: "k-1" } });
    fireEvent.change(dialog.getByRole("spinbutton", { name: /^Amount/ }), { target: { value: "" } });
    fireEvent.click(dialog.getByRole("checkbox", { name: "Paid now" }));
    expect(dialog.queryByRole("combobox", { name: "Method" })).toBeNull();
    expect(dialog.queryByRole("textbox", { name: "Reference (optional)" })).toBeNull();
    await click(dialog.getByRole("button", { name: "Save as unpaid" }));
    expect(sentInput(backend, "assign_package")).toEqual({ memberId: "m-1", packageId: "k-1", payNow: false, method: "CASH" });
    expect(toastTexts()).toEqual([`Plan set: ${formatDate("2025-04-01")} to ${formatDate("2025-04-30")}`]);
  });

  test("a chosen start date is sent; cleared again it is left out", async () => {
    const { backend, dialog } = await openSale(vi.fn(), async () => ({ startDate: todayText(), endDate: todayText(), receiptNo: null }));
    fireEvent.change(dialog.getByRole("combobox", { name: "Package" }), { target: { value: "k-2" } });
    fireEvent.click(dialog.getByRole("button", { name: /^Start date/ }));
    fireEvent.click(screen.getByRole("button", { name: "Today" }));
    await click(dialog.getByRole("button", { name: "Save and take payment" }));
    fireEvent.click(dialog.getByRole("button", { name: /^Start date/ }));
    fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    await click(dialog.getByRole("button", { name: "Save and take payment" }));
    const starts = backend.calls("assign_package").map(([, args]) => (args as { input: Record<string, unknown> }).input.startDate);
    expect(starts).toEqual([todayText(), undefined]);
  });
});

describe("other charge", () => {
  const openCharge = (onDone = vi.fn()) =>
    open(<OtherChargeDialog memberId="m-1" onClose={vi.fn()} onDone={onDone} />, { add_charge: async () => "p-5" }, "Other charge");

  test("paid now still sends today as the due date, with the method; the toast says recorded", async () => {
    const onDone = vi.fn();
    const { backend, dialog } = await openCharge(onDone);
    const what = dialog.getByRole("textbox", { name: "What is it for?" }) as HTMLInputElement;
    expect(document.activeElement).toBe(what);
    expect(what.placeholder).toBe("Registration fee, personal training, supplements…");
    expect(dialog.queryByRole("button", { name: /^Due date/ })).toBeNull();
    fireEvent.change(what, { target: { value: " Towel " } });
    fireEvent.change(dialog.getByRole("spinbutton", { name: "Amount" }), { target: { value: "350.25" } });
    fireEvent.change(dialog.getByRole("combobox", { name: "Method" }), { target: { value: "OTHER" } });
    await click(dialog.getByRole("button", { name: "Save" }));
    expect(sentInput(backend, "add_charge")).toEqual({
      memberId: "m-1",
      description: " Towel ",
      amount: 350.25,
      payNow: true,
      method: "OTHER",
      dueDate: todayText(),
    });
    expect(toastTexts()).toEqual(["Payment recorded"]);
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  test("not paid now: a due date picker starting today without a clear button; the method is still sent", async () => {
    const { backend, dialog } = await openCharge();
    fireEvent.click(dialog.getByRole("checkbox", { name: "Paid now" }));
    expect(dialog.queryByRole("combobox", { name: "Method" })).toBeNull();
    const due = dialog.getByRole("button", { name: `Due date: ${formatDate(todayText())}` });
    fireEvent.click(due);
    expect(screen.queryByRole("button", { name: "Clear" })).toBeNull();
    fireEvent.click(due);
    fireEvent.change(dialog.getByRole("textbox", { name: "What is it for?" }), { target: { value: "Personal training" } });
    fireEvent.change(dialog.getByRole("spinbutton", { name: "Amount" }), { target: { value: "1200" } });
    await click(dialog.getByRole("button", { name: "Save" }));
    expect(sentInput(backend, "add_charge")).toMatchObject({ payNow: false, method: "CASH", dueDate: todayText() });
    expect(toastTexts()).toEqual(["Charge added"]);
  });

  test("the form's own checks stop a charge without a description or amount", async () => {
    const { backend, dialog } = await openCharge();
    await click(dialog.getByRole("button", { name: "Save" }));
    fireEvent.change(dialog.getByRole("textbox", { name: "What is it for?" }), { target: { value: "Towel" } });
    await click(dialog.getByRole("button", { name: "Save" }));
    expect(backend.calls("add_charge")).toEqual([]);
  });
});

describe("refusals", () => {
  // Each dialog shows the back end's text unchanged and stays open without calling done.
  const cases: [string, (onDone: () => void) => ReactElement, string, string, (dialog: ReturnType<typeof within>) => void][] = [
    ["take payment", (onDone) => <TakePaymentDialog payment={fee} onClose={vi.fn()} onDone={onDone} />, "Take payment", "mark_payment_paid", () => {}],
    ["void payment", (onDone) => <VoidPaymentDialog payment={fee} onClose={vi.fn()} onDone={onDone} />, "Void payment", "void_payment", () => {}],
    [
      "sell a plan",
      (onDone) => <SellPlanDialog memberId="m-1" onClose={vi.fn()} onDone={onDone} />,
      "Sell or renew a plan",
      "assign_package",
      (dialog) => fireEvent.change(dialog.getByRole("combobox", { name: "Package" }), { target: { value: "k-1" } }),
    ],
    [
      "other charge",
      (onDone) => <OtherChargeDialog memberId="m-1" onClose={vi.fn()} onDone={onDone} />,
      "Other charge",
      "add_charge",
      (dialog) => {
        fireEvent.change(dialog.getByRole("textbox", { name: "What is it for?" }), { target: { value: "Towel" } });
        fireEvent.change(dialog.getByRole("spinbutton", { name: "Amount" }), { target: { value: "0" } });
      },
    ],
  ];

  test.each(cases)("%s", async (_, make, title, command, fill) => {
    const refusal = "Only pending payments can be marked as paid.";
    const onDone = vi.fn();
    const { dialog } = await open(make(onDone), {
      list_packages: async () => packages,
      [command]: () => Promise.reject(refusal),
    }, title);
    fill(dialog);
    const submit = dialog.getAllByRole("button").find((button) => button.getAttribute("type") === "submit")!;
    await click(submit);
    expect(dialog.getByRole("alert").textContent).toBe(refusal);
    expect(onDone).not.toHaveBeenCalled();
    expect(toastTexts()).toEqual([]);
    expect(screen.getByRole("dialog", { name: title })).toBeTruthy();
  });

  test.each([
    ["take payment", <TakePaymentDialog payment={fee} onClose={vi.fn()} onDone={vi.fn()} />, "Take payment", "Cancel"],
    ["void payment", <VoidPaymentDialog payment={fee} onClose={vi.fn()} onDone={vi.fn()} />, "Void payment", "Keep"],
    ["sell a plan", <SellPlanDialog memberId="m-1" onClose={vi.fn()} onDone={vi.fn()} />, "Sell or renew a plan", "Cancel"],
    ["other charge", <OtherChargeDialog memberId="m-1" onClose={vi.fn()} onDone={vi.fn()} />, "Other charge", "Cancel"],
  ])("%s closes on Escape and on its cancel button without a call", async (_, ui, title, cancel) => {
    const { backend, dialog } = await open(ui, { list_packages: async () => packages }, title);
    const onClose = (ui.props as { onClose: ReturnType<typeof vi.fn> }).onClose;
    fireEvent.keyDown(window, { key: "Escape" });
    await click(dialog.getByRole("button", { name: cancel }));
    expect(onClose).toHaveBeenCalledTimes(2);
    const writes = ["mark_payment_paid", "void_payment", "assign_package", "add_charge"].flatMap((name) => backend.calls(name));
    expect(writes).toEqual([]);
  });
});
