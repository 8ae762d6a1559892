import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { useLocation, useNavigationType } from "react-router";
import { formatAmount, formatDate, formatDateTime, type Role } from "../kit";
import { fakeBackend } from "../shell/testBackend";
import { PaymentsPage } from "./PaymentsPage";
import { renderAs, settle, toastTexts } from "./testRender";
import type { PaymentRow } from "./types";

vi.mock("../kit/shell", async () => (await import("../shell/shellMock")).shellMock());

// The receipt dialogs are their own piece; here they only need to say what they were opened for.
vi.mock("./receipt", () => ({
  ReceiptDialog: ({ paymentId, onClose }: { paymentId: string; onClose: () => void }) => (
    <div role="dialog" aria-label={`Receipt of ${paymentId}`}>
      <button type="button" onClick={onClose}>
        Close receipt
      </button>
    </div>
  ),
  VerifyReceiptDialog: ({ onOpen }: { onOpen: (paymentId: string) => void }) => (
    <div role="dialog" aria-label="Verify a receipt">
      <button type="button" onClick={() => onOpen("p-paid")}>
        Open receipt
      </button>
    </div>
  ),
}));

// 12 March 2025: this month runs from 2025-03-01.
const TODAY = "2025-03-12";
const MONTH_START = "2025-03-01";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2025, 2, 12, 10, 30));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const payment = (fields: Partial<PaymentRow>): PaymentRow => ({
  id: "p-x",
  memberId: "m-1",
  memberName: "Ama Perera",
  memberCode: "M-0001",
  subscriptionId: null,
  receiptNo: null,
  description: "Registration fee",
  amount: 100,
  currency: "LKR",
  method: null,
  status: "PENDING",
  dueDate: "2025-03-05",
  paidAt: null,
  reference: null,
  notes: null,
  voidReason: null,
  createdAt: "2025-03-01T08:00:00Z",
  ...fields,
});

const paid = payment({
  id: "p-paid",
  status: "PAID",
  method: "CARD",
  receiptNo: "R-000007",
  paidAt: "2025-03-10T09:15:00",
  amount: 4500,
  description: "Monthly (2025-03-10 to 2025-04-09)",
});
const pending = payment({ id: "p-pending", memberId: "m-2", memberName: "Nimal Silva", memberCode: "M-0002", amount: 700 });
const voidedPaid = payment({
  id: "p-void",
  status: "VOID",
  method: "CASH",
  receiptNo: "R-000003",
  paidAt: "2025-03-02T11:00:00",
  voidReason: "Wrong member",
  amount: 9999,
});

function LocationProbe() {
  const location = useLocation();
  return <output data-testid="location">{`${useNavigationType()} ${location.search}`}</output>;
}

async function openPage(answers: Parameters<typeof fakeBackend>[0], { role = "OWNER" as Role, path = "/payments" } = {}) {
  const backend = fakeBackend(answers);
  renderAs(
    role,
    <>
      <PaymentsPage />
      <LocationProbe />
    </>,
    path,
  );
  await settle();
  return backend;
}

const listed = (rows: PaymentRow[]) => ({ list_payments: async () => rows });
const listCalls = (backend: ReturnType<typeof fakeBackend>) => backend.calls("list_payments").map(([, args]) => args);
const table = () => screen.getByRole("table");
const rowOf = (name: string) => within(table()).getByRole("row", { name: new RegExp(name) });
const totalOf = (label: string) => screen.getByText(label, { selector: ".pay-total-label" }).parentElement!;

describe("filters and loading", () => {
  test.each([
    ["no status", "/payments", "ALL", { status: "ALL", from: MONTH_START, to: TODAY }],
    ["Paid", "/payments?status=PAID", "PAID", { status: "PAID", from: MONTH_START, to: TODAY }],
    ["Void", "/payments?status=VOID", "VOID", { status: "VOID", from: MONTH_START, to: TODAY }],
    ["Unpaid", "/payments?status=PENDING", "PENDING", { status: "PENDING" }],
  ])("%s in the address (%s) loads with its starting range", async (_, path, status, sent) => {
    const backend = await openPage(listed([]), { path });
    expect(listCalls(backend)).toEqual([sent]);
    const pressed = within(screen.getByRole("group", { name: "Status" })).getByRole("button", { pressed: true });
    expect(pressed.textContent).toBe({ ALL: "All", PAID: "Paid", PENDING: "Unpaid", VOID: "Void" }[status]);
    const fromText = status === "PENDING" ? "not set" : formatDate(MONTH_START);
    expect(screen.getByRole("button", { name: `From: ${fromText}` })).toBeTruthy();
  });

  test("choosing a status replaces the address and reloads with the same dates", async () => {
    const backend = await openPage(listed([]));
    fireEvent.click(screen.getByRole("button", { name: "Unpaid" }));
    await settle();
    expect(screen.getByTestId("location").textContent).toBe("REPLACE ?status=PENDING");
    expect(listCalls(backend).at(-1)).toEqual({ status: "PENDING", from: MONTH_START, to: TODAY });
  });

  test("quick ranges and a cleared picker send what they show; an empty picker sends no key", async () => {
    const backend = await openPage(listed([]));
    fireEvent.click(screen.getByRole("button", { name: "Today" }));
    await settle();
    expect(listCalls(backend).at(-1)).toEqual({ status: "ALL", from: TODAY, to: TODAY });
    fireEvent.click(screen.getByRole("button", { name: "All time" }));
    await settle();
    expect(listCalls(backend).at(-1)).toEqual({ status: "ALL" });
    expect(screen.getByRole("button", { name: "To: not set" }).textContent).toBe("Any date");
    fireEvent.click(screen.getByRole("button", { name: "This month" }));
    await settle();
    expect(listCalls(backend).at(-1)).toEqual({ status: "ALL", from: MONTH_START, to: TODAY });
    fireEvent.click(screen.getByRole("button", { name: /^From:/ }));
    fireEvent.click(within(screen.getByRole("dialog", { name: "Choose date" })).getByRole("button", { name: "Clear" }));
    await settle();
    expect(listCalls(backend).at(-1)).toEqual({ status: "ALL", to: TODAY });
  });

  test("From ends at To and To starts at From", async () => {
    await openPage(listed([]));
    const dayButton = (date: string) =>
      within(screen.getByRole("dialog", { name: "Choose date" })).getByRole("button", {
        name: new Intl.DateTimeFormat(undefined, { dateStyle: "full" }).format(new Date(`${date}T12:00`)),
      }) as HTMLButtonElement;
    fireEvent.click(screen.getByRole("button", { name: /^From:/ }));
    expect([dayButton("2025-03-12").disabled, dayButton("2025-03-13").disabled]).toEqual([false, true]);
    fireEvent.click(dayButton("2025-03-05"));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: /^To:/ }));
    expect([dayButton("2025-03-04").disabled, dayButton("2025-03-05").disabled]).toEqual([true, false]);
  });

  test("a refused list shows the back end's text above empty totals and an empty table", async () => {
    await openPage({ list_payments: () => Promise.reject("You do not have permission to do this.") }, { role: "TRAINER" });
    expect(screen.getByRole("alert").textContent).toBe("You do not have permission to do this.");
    expect(within(table()).getAllByRole("row")).toHaveLength(1);
    expect(totalOf("Collected").textContent).toContain(formatAmount(0, "LKR"));
    expect(screen.queryByText("No payments in this range.")).toBeNull();
  });

  test("an empty range says so", async () => {
    await openPage(listed([]));
    expect(screen.getByText("No payments in this range.")).toBeTruthy();
  });
});

describe("totals", () => {
  test("follow the loaded rows: void rows nowhere, a paid row without method under other, the first row's currency", async () => {
    const rows = [
      payment({ status: "PAID", method: "CASH", amount: 1000, currency: "USD", id: "a" }),
      payment({ status: "PAID", method: "CARD", amount: 200, currency: "USD", id: "b" }),
      payment({ status: "PAID", method: "BANK_TRANSFER", amount: 300, currency: "USD", id: "c" }),
      payment({ status: "PAID", method: "OTHER", amount: 40, currency: "USD", id: "d" }),
      payment({ status: "PAID", method: null, amount: 5, currency: "USD", id: "e" }),
      payment({ status: "PENDING", amount: 700, currency: "USD", id: "f" }),
      payment({ status: "PENDING", amount: 50, currency: "USD", id: "g" }),
      payment({ status: "VOID", method: "CASH", receiptNo: "R-000001", amount: 9999, currency: "USD", id: "h" }),
      payment({ status: "VOID", amount: 8888, currency: "USD", id: "i" }),
    ];
    await openPage(listed(rows));
    const usd = (amount: number) => formatAmount(amount, "USD");
    expect(
      ["Collected", "Unpaid", "Cash", "Card / bank"].map((label) => [
        totalOf(label).querySelector("strong")!.textContent,
        totalOf(label).querySelector("small")!.textContent,
      ]),
    ).toEqual([
      [usd(1545), "5 payments"],
      [usd(750), "2 charges"],
      [usd(1000), "for the cash drawer"],
      [usd(500), `other: ${usd(45)}`],
    ]);
  });
});

describe("table", () => {
  test("shows each column of a row in the order received", async () => {
    await openPage(listed([paid, pending, voidedPaid]));
    const headers = within(table()).getAllByRole("columnheader").map((cell) => cell.textContent);
    expect(headers).toEqual(["Member", "Description", "Status", "Date", "Method", "Receipt", "Amount", ""]);
    const cells = (name: string) => within(rowOf(name)).getAllByRole("cell").slice(0, 7).map((cell) => cell.textContent);
    const bodyRows = within(table()).getAllByRole("row").slice(1);
    expect(bodyRows.map((row) => within(row).getAllByRole("cell")[5].textContent)).toEqual(["R-000007", "—", "R-000003"]);
    expect(cells("Nimal Silva")).toEqual([
      "Nimal SilvaM-0002",
      "Registration fee",
      "unpaid",
      formatDate("2025-03-05"),
      "—",
      "—",
      formatAmount(700, "LKR"),
    ]);
    expect(cells("R-000007")).toEqual([
      "Ama PereraM-0001",
      "Monthly (2025-03-10 to 2025-04-09)",
      "paid",
      formatDateTime("2025-03-10T09:15:00"),
      "Card",
      "R-000007",
      formatAmount(4500, "LKR"),
    ]);
    expect(cells("R-000003").slice(1, 3)).toEqual(["Registration feeWrong member", "void"]);
    expect(within(rowOf("Nimal Silva")).getByRole("link", { name: "Nimal Silva" }).getAttribute("href")).toBe("/members/m-2");
    const tones = bodyRows.map((row) => row.querySelector(".badge")!.className);
    expect(tones).toEqual(["badge tone-success", "badge tone-warning", "badge tone-neutral"]);
  });

  test.each([
    ["OWNER", true],
    ["MANAGER", true],
    ["FRONT_DESK", false],
  ] as [Role, boolean][])("row actions for %s", async (role, mayVoid) => {
    await openPage(listed([paid, pending, voidedPaid]), { role });
    const actions = (name: string) => within(rowOf(name)).queryAllByRole("button").map((button) => button.textContent);
    const voidAction = mayVoid ? ["Void"] : [];
    expect(actions("Nimal Silva")).toEqual(["Take payment", ...voidAction]);
    expect(actions("R-000007")).toEqual(["Receipt", ...voidAction]);
    // Voided after it was paid: its receipt can still be seen, nothing else.
    expect(actions("R-000003")).toEqual(["Receipt"]);
  });
});

describe("dialogs", () => {
  test("taking a payment opens its receipt at once and reloads the list", async () => {
    const backend = await openPage({ ...listed([pending]), mark_payment_paid: async () => "R-000008" });
    fireEvent.click(within(rowOf("Nimal Silva")).getByRole("button", { name: "Take payment" }));
    const dialog = within(screen.getByRole("dialog", { name: "Take payment" }));
    expect(dialog.getByText("Nimal Silva")).toBeTruthy();
    fireEvent.click(dialog.getByRole("button", { name: `Confirm ${formatAmount(700, "LKR")}` }));
    await settle();
    expect(screen.queryByRole("dialog", { name: "Take payment" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "Receipt of p-pending" })).toBeTruthy();
    expect(listCalls(backend)).toHaveLength(2);
    expect(toastTexts()).toEqual(["Paid · receipt R-000008"]);
  });

  test("voiding closes the dialog and reloads the list", async () => {
    const backend = await openPage({ ...listed([paid]), void_payment: async () => null });
    fireEvent.click(within(rowOf("R-000007")).getByRole("button", { name: "Void" }));
    const dialog = within(screen.getByRole("dialog", { name: "Void payment" }));
    fireEvent.change(dialog.getByRole("textbox", { name: "Reason" }), { target: { value: "Charged twice" } });
    fireEvent.click(dialog.getByRole("button", { name: "Void payment" }));
    await settle();
    expect(backend.calls("void_payment").map(([, args]) => args)).toEqual([{ id: "p-paid", reason: "Charged twice" }]);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(listCalls(backend)).toHaveLength(2);
  });

  test("Receipt opens the row's receipt; the verify dialog hands over to the receipt it found", async () => {
    await openPage(listed([voidedPaid]));
    fireEvent.click(within(rowOf("R-000003")).getByRole("button", { name: "Receipt" }));
    expect(screen.getByRole("dialog", { name: "Receipt of p-void" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Close receipt" }));
    fireEvent.click(screen.getByRole("button", { name: "Verify receipt" }));
    fireEvent.click(within(screen.getByRole("dialog", { name: "Verify a receipt" })).getByRole("button", { name: "Open receipt" }));
    expect(screen.queryByRole("dialog", { name: "Verify a receipt" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "Receipt of p-paid" })).toBeTruthy();
  });
});
