import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { fakeBackend } from "../shell/testBackend";
import { monthKey } from "./money";
import { PayRunsTab } from "./PayRunsTab";
import { MONTH_LOCKED, renderAsOwner, settle } from "./testRender";
import type { PayRunSummary, PayRunView, PayslipView, RunStatus } from "./types";

vi.mock("../kit/shell", async () => (await import("../shell/shellMock")).shellMock());

// Today is 20 May 2025 on the PC's clock.
beforeEach(() => vi.useFakeTimers({ now: new Date(2025, 4, 20, 10, 0), shouldAdvanceTime: false }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const summary = (over: Partial<PayRunSummary> = {}): PayRunSummary => ({
  id: "r-1",
  period: "2025-04",
  status: "DRAFT",
  currency: "LKR",
  totalNetCents: 5150000,
  staffCount: 2,
  paidMethod: null,
  paidAt: null,
  voidReason: null,
  createdAt: "2025-05-01T08:00:00Z",
  approvedAt: null,
  ...over,
});

const slip = (over: Partial<PayslipView> = {}): PayslipView => ({
  id: "p-1",
  userId: "u-2",
  staffName: "Tara Trainer",
  role: "TRAINER",
  payType: "MONTHLY",
  rateCents: 5000000,
  daysWorked: 20,
  minutesWorked: 9600,
  overtimeMinutes: 0,
  baseCents: 3846154,
  overtimeCents: 0,
  allowanceCents: 0,
  ruleBonusCents: 0,
  bonusCents: 0,
  fixedDeductionCents: 0,
  manualDeductionCents: 0,
  deductionCents: 0,
  grossCents: 3846154,
  netCents: 3846154,
  notes: null,
  ...over,
});

const rich = slip({
  id: "p-2",
  userId: "u-3",
  staffName: "Dee Desk",
  role: "FRONT_DESK",
  payType: "HOURLY",
  rateCents: 125000,
  overtimeMinutes: 180,
  overtimeCents: 2700,
  allowanceCents: 100000,
  ruleBonusCents: 12345,
  bonusCents: 50000,
  fixedDeductionCents: 20000,
  manualDeductionCents: 5000,
  deductionCents: 25000,
  grossCents: 4011199,
  netCents: 3986199,
  notes: "Advance repaid",
});

const view = (status: RunStatus = "DRAFT", over: Partial<PayRunView> = {}): PayRunView => ({
  run: summary({ status, voidReason: status === "VOID" ? "Wrong month" : null }),
  payslips: [rich, slip()],
  rules: { period: "2025-04", enableBonuses: true, bonusMultiplier: 100, saved: false },
  ...over,
});

type Answers = Record<string, (args: Record<string, unknown>) => Promise<unknown>>;

async function showRuns(runs: PayRunSummary[], answers: Answers = {}) {
  const backend = fakeBackend({ list_payroll_runs: async () => runs, ...answers });
  renderAsOwner(<PayRunsTab />);
  await settle();
  return backend;
}

async function openRun(runView: PayRunView, answers: Answers = {}) {
  const backend = await showRuns([runView.run], { get_payroll_run: async () => runView, ...answers });
  fireEvent.click(screen.getByRole("button", { name: "Open" }));
  await settle();
  return backend;
}

const button = (name: string) => screen.queryByRole("button", { name }) as HTMLButtonElement | null;
const dialog = () => screen.getByRole("dialog");

describe("run list", () => {
  test("rows show month, status, staff, total and how it was paid; a missing method reads Other", async () => {
    await showRuns([
      summary({ id: "r-2", period: "2025-05", status: "PAID", paidAt: "2025-05-31T17:30:00", paidMethod: null }),
      summary({ status: "PAID", paidAt: "2025-04-30T09:15:00", paidMethod: "BANK_TRANSFER" }),
      summary({ id: "r-3", period: "2025-03", status: "VOID" }),
    ]);
    const lines = screen.getAllByRole("row").slice(1).map((row) => within(row).getAllByRole("cell").map((cell) => cell.textContent));
    expect(lines.map((cells) => cells.slice(0, 4))).toEqual([
      ["May 2025", "Paid", "2", "LKR 51,500.00"],
      ["April 2025", "Paid", "2", "LKR 51,500.00"],
      ["March 2025", "Void", "2", "LKR 51,500.00"],
    ]);
    expect(lines[0][4]).toMatch(/ · Other$/);
    expect(lines[1][4]).toMatch(/^Apr 30, 2025.* · Bank transfer$/);
    expect(lines[2][4]).toBe("—");
  });

  test("no runs shows the empty text", async () => {
    await showRuns([]);
    expect(screen.getByText("No pay runs yet. Set salaries first, then create a pay run for the month.")).toBeTruthy();
  });

  test("clicking a row opens the run; its back button reloads the list", async () => {
    const backend = await showRuns([summary()], { get_payroll_run: async () => view() });
    fireEvent.click(screen.getByText("April 2025"));
    await settle();
    expect(backend.calls("get_payroll_run")[0][1]).toEqual({ id: "r-1" });
    fireEvent.click(screen.getByRole("button", { name: "Back to pay runs" }));
    await settle();
    expect(backend.calls("list_payroll_runs")).toHaveLength(2);
  });
});

describe("new pay run dialog", () => {
  const offered = () => within(dialog()).getAllByRole("option").map((option) => (option as HTMLOptionElement).value);

  test("offers this month and the eleven before, newest first, without months that have a live run", async () => {
    await showRuns([summary({ period: "2025-05" }), summary({ period: "2025-03", status: "VOID" }), summary({ period: "2024-07", status: "PAID" })]);
    fireEvent.click(screen.getByRole("button", { name: "New pay run" }));
    expect(offered()).toEqual(["2025-04", "2025-03", "2025-02", "2025-01", "2024-12", "2024-11", "2024-10", "2024-09", "2024-08", "2024-06"]);
    expect((within(dialog()).getByRole("combobox") as HTMLSelectElement).value).toBe("2025-04");
    expect(within(dialog()).getByRole("option", { name: "April 2025" })).toBeTruthy();
  });

  test("with every recent month taken it says so and Create draft stays disabled", async () => {
    await showRuns(Array.from({ length: 12 }, (_, back) => summary({ id: `r-${back}`, period: monthKey(-back), status: "APPROVED" })));
    fireEvent.click(screen.getByRole("button", { name: "New pay run" }));
    expect(within(dialog()).getByText("Every recent month already has a pay run.")).toBeTruthy();
    expect(button("Create draft")!.disabled).toBe(true);
  });

  test("Create draft opens the new run; a refusal stays in the dialog", async () => {
    const backend = await showRuns([], {
      create_payroll_run: async ({ period }) =>
        period === "2025-05" ? Promise.reject("Set up salaries first (Payroll → Salaries), then create the pay run.") : view(),
      get_payroll_run: async () => view(),
    });
    fireEvent.click(screen.getByRole("button", { name: "New pay run" }));
    fireEvent.click(button("Create draft")!);
    await settle();
    expect(within(dialog()).getByRole("alert").textContent).toBe("Set up salaries first (Payroll → Salaries), then create the pay run.");
    fireEvent.change(within(dialog()).getByRole("combobox"), { target: { value: "2025-04" } });
    fireEvent.click(button("Create draft")!);
    await settle();
    expect(backend.calls("create_payroll_run").map(([, args]) => args)).toEqual([{ period: "2025-05" }, { period: "2025-04" }]);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(backend.calls("get_payroll_run")[0][1]).toEqual({ id: "r-1" });
    expect(screen.getByRole("heading", { name: "April 2025" })).toBeTruthy();
  });
});

describe("run detail", () => {
  test.each([
    ["DRAFT", ["Recalculate", "Approve", "Print payslips", "Void"], ["Mark as paid"], true],
    ["APPROVED", ["Mark as paid", "Print payslips", "Void"], ["Recalculate", "Approve"], false],
    ["PAID", ["Print payslips", "Void"], ["Recalculate", "Approve", "Mark as paid"], false],
    ["VOID", [], ["Recalculate", "Approve", "Mark as paid", "Print payslips", "Void"], false],
  ] as const)("a %s run offers %j", async (status, shown, hidden, adjustable) => {
    await openRun(view(status));
    for (const name of shown) expect(button(name), name).not.toBeNull();
    for (const name of hidden) expect(button(name), name).toBeNull();
    expect(screen.queryAllByRole("button", { name: "Adjust" })).toHaveLength(adjustable ? 2 : 0);
    expect(screen.getAllByRole("button", { name: /^Print payslip for / })).toHaveLength(2);
    expect(screen.queryByText("Voided: Wrong month") !== null).toBe(status === "VOID");
  });

  test("payslip lines show hours, dashes for zeros, the bonus split and the header's totals", async () => {
    await openRun(view("PAID", { run: summary({ status: "PAID", paidAt: "2025-05-31T17:30:00", paidMethod: "CASH" }) }));
    const cells = (name: string) => within(screen.getByText(name).closest("tr")!).getAllByRole("cell");
    expect(cells("Tara Trainer").map((cell) => cell.textContent).slice(0, 9)).toEqual([
      "Tara TrainerTrainer · Monthly salary",
      "20",
      "160 h",
      "LKR 38,461.54",
      "—",
      "—",
      "—",
      "—",
      "LKR 38,461.54",
    ]);
    const dee = cells("Dee Desk");
    expect(dee[6].textContent).toBe("LKR 623.45");
    expect(dee[6].getAttribute("title")).toBe("Rule LKR 123.45 + added LKR 500.00");
    expect(dee[7].textContent).toBe("LKR 250.00");
    expect(screen.getByText("2 staff · total LKR 51,500.00")).toBeTruthy();
    expect(screen.getByText(/^· paid .* \(Cash\)$/)).toBeTruthy();
  });

  test("a draft without payslips says so and cannot be approved or printed", async () => {
    await openRun(view("DRAFT", { payslips: [] }));
    expect(screen.getByText("No payslips. Set salaries for your staff, then recalculate.")).toBeTruthy();
    expect(button("Approve")!.disabled).toBe(true);
    expect(button("Print payslips")!.disabled).toBe(true);
  });

  test("Recalculate shows the returned run without loading it again", async () => {
    const recalculated = view("DRAFT", { payslips: [slip({ netCents: 100 })] });
    const backend = await openRun(view(), { recalculate_payroll_run: async () => recalculated });
    fireEvent.click(button("Recalculate")!);
    await settle();
    expect(screen.getByText("Recalculated from the latest attendance and salaries.")).toBeTruthy();
    expect(screen.queryByText("Dee Desk")).toBeNull();
    expect(backend.calls("get_payroll_run")).toHaveLength(1);
  });

  test("Approve needs no confirmation, tells, and loads the run again", async () => {
    let status: RunStatus = "DRAFT";
    const backend = await openRun(view(), {
      get_payroll_run: async () => view(status),
      approve_payroll_run: async () => {
        status = "APPROVED";
        return null;
      },
    });
    fireEvent.click(button("Approve")!);
    await settle();
    expect(backend.calls("approve_payroll_run")[0][1]).toEqual({ id: "r-1" });
    expect(screen.getByText("Pay run approved. Payslips are now locked.")).toBeTruthy();
    expect(button("Mark as paid")).not.toBeNull();
    expect(screen.getByText("Rule bonuses apply as set on each salary.")).toBeTruthy();
  });

  test("an action's refusal shows in the detail's alert unchanged", async () => {
    await openRun(view(), { approve_payroll_run: () => Promise.reject("Only draft pay runs can be approved.") });
    fireEvent.click(button("Approve")!);
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Only draft pay runs can be approved.");
  });
});

describe("month bonus rules", () => {
  test.each([
    [false, 100, "Rule bonuses are off this month."],
    [true, 100, "Rule bonuses apply as set on each salary."],
    [true, 150, "Rule bonuses are multiplied by 1.50 this month."],
  ])("a run that is not a draft reads (%s, %d) as one sentence", async (enableBonuses, bonusMultiplier, sentence) => {
    await openRun(view("APPROVED", { rules: { period: "2025-04", enableBonuses, bonusMultiplier, saved: true } }));
    expect(screen.getByText(sentence)).toBeTruthy();
    expect(screen.queryByRole("checkbox")).toBeNull();
  });

  const multiplier = () => screen.getByLabelText("Bonus multiplier", { exact: false }) as HTMLInputElement;

  test("unchanged rules keep Apply disabled; 1.5 saves 150 and recalculates", async () => {
    const backend = await openRun(view(), {
      recalculate_payroll_run: async () => view("DRAFT", { rules: { period: "2025-04", enableBonuses: true, bonusMultiplier: 150, saved: true } }),
    });
    expect(multiplier().value).toBe("1.00");
    expect(button("Apply and recalculate")!.disabled).toBe(true);
    fireEvent.change(multiplier(), { target: { value: " 1.5 " } });
    fireEvent.click(button("Apply and recalculate")!);
    await settle();
    expect(backend.calls("save_payroll_month_rules")[0][1]).toEqual({ period: "2025-04", enableBonuses: true, bonusMultiplier: 150 });
    expect(backend.calls("recalculate_payroll_run")).toHaveLength(1);
    expect(multiplier().value).toBe("1.50");
    expect(button("Apply and recalculate")!.disabled).toBe(true);
  });

  test("switching bonuses off disables the field but still sends its value", async () => {
    const backend = await openRun(view("DRAFT", { rules: { period: "2025-04", enableBonuses: true, bonusMultiplier: 120, saved: true } }));
    fireEvent.click(screen.getByRole("checkbox", { name: "Pay rule bonuses this month" }));
    expect(multiplier().disabled).toBe(true);
    fireEvent.click(button("Apply and recalculate")!);
    await settle();
    expect(backend.calls("save_payroll_month_rules")[0][1]).toEqual({ period: "2025-04", enableBonuses: false, bonusMultiplier: 120 });
  });

  test.each(["10.01", "-1", "abc", "1,5"])("%j shows the range and calls nothing", async (typed) => {
    const backend = await openRun(view());
    fireEvent.change(multiplier(), { target: { value: typed } });
    fireEvent.click(button("Apply and recalculate")!);
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Use a multiplier from 0.00 to 10.00.");
    expect(backend.calls("save_payroll_month_rules")).toHaveLength(0);
  });

  test("the approved-month lock reaches the rules box unchanged and nothing is recalculated", async () => {
    const backend = await openRun(view(), { save_payroll_month_rules: () => Promise.reject(MONTH_LOCKED) });
    fireEvent.change(multiplier(), { target: { value: "2" } });
    fireEvent.click(button("Apply and recalculate")!);
    await settle();
    expect(screen.getByRole("alert").textContent).toBe(MONTH_LOCKED);
    expect(backend.calls("recalculate_payroll_run")).toHaveLength(0);
  });
});

describe("adjustment dialog", () => {
  const amount = (label: string) => within(dialog()).getByLabelText(label, { exact: false }) as HTMLInputElement;
  const openAdjust = async (answers: Answers = {}) => {
    const backend = await openRun(view(), answers);
    fireEvent.click(within(screen.getByText("Dee Desk").closest("tr")!).getByRole("button", { name: "Adjust" }));
    return backend;
  };

  test("starts from the payslip's extras with hints on the rule bonus and monthly deduction, and previews net pay", async () => {
    await openAdjust();
    expect(screen.getByRole("dialog", { name: "Adjust · Dee Desk" })).toBeTruthy();
    expect(amount("Extra bonus (LKR)").value).toBe("500.00");
    expect(document.activeElement).toBe(amount("Extra bonus (LKR)"));
    expect(amount("Extra deduction (LKR)").value).toBe("50.00");
    expect(amount("Note on payslip").value).toBe("Advance repaid");
    expect(within(dialog()).getByText("On top of the rule bonus of LKR 123.45.")).toBeTruthy();
    expect(within(dialog()).getByText("On top of the monthly deduction of LKR 200.00.")).toBeTruthy();
    expect(within(dialog()).getByText(/^Net pay:/).textContent).toBe("Net pay: LKR 39,861.99");
    fireEvent.change(amount("Extra deduction (LKR)"), { target: { value: "999999" } });
    expect(within(dialog()).getByText(/^Net pay:/).textContent).toBe("Net pay: LKR 0.00");
  });

  test("2,500.5 is sent as 250050 cents and a cleared note as absent; the run reloads", async () => {
    const backend = await openAdjust();
    fireEvent.change(amount("Extra bonus (LKR)"), { target: { value: "2,500.5" } });
    fireEvent.change(amount("Note on payslip"), { target: { value: "" } });
    fireEvent.click(within(dialog()).getByRole("button", { name: "Save" }));
    await settle();
    expect(backend.calls("update_payslip")[0][1]).toEqual({ id: "p-2", bonusCents: 250050, deductionCents: 5000 });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(backend.calls("get_payroll_run")).toHaveLength(2);
  });

  test("a signed amount is refused without a call and hides the preview", async () => {
    const backend = await openAdjust();
    fireEvent.change(amount("Extra deduction (LKR)"), { target: { value: "\u22125" } });
    expect(within(dialog()).queryByText(/^Net pay:/)).toBeNull();
    fireEvent.click(within(dialog()).getByRole("button", { name: "Save" }));
    await settle();
    expect(within(dialog()).getByRole("alert").textContent).toBe("Enter amounts like 2500 or 2500.50.");
    expect(backend.calls("update_payslip")).toHaveLength(0);
  });

  test.each([
    ["a bonus of -5", "-5", "50.00", null, "Extra bonus (LKR)"],
    ["a deduction that does not read", "500.00", "5,0x", null, "Extra deduction (LKR)"],
    ["both wrong: the bonus first", "-5", "x", null, "Extra bonus (LKR)"],
    ["the back end's refusal of amounts", "500.00", "50.00", "Enter amounts of zero or more.", "Extra bonus (LKR)"],
    ["the back end's limit on the note", "500.00", "50.00", "Keep the notes to 2000 characters.", "Note on payslip"],
  ])("%s: the refusal stands beside that field, marked and focused, and stays there while it is edited", async (_, bonus, deduction, refusal, label) => {
    await openAdjust(refusal ? { update_payslip: () => Promise.reject(refusal) } : {});
    fireEvent.change(amount("Extra bonus (LKR)"), { target: { value: bonus } });
    fireEvent.change(amount("Extra deduction (LKR)"), { target: { value: deduction } });
    fireEvent.click(within(dialog()).getByRole("button", { name: "Save" }));
    await settle();
    const alert = within(dialog()).getByRole("alert");
    const field = amount(label);
    expect(document.activeElement).toBe(field);
    expect(field.getAttribute("aria-invalid")).toBe("true");
    expect(alert.closest(".field")).toBe(field.closest(".field"));
    fireEvent.change(amount("Extra bonus (LKR)"), { target: { value: "7" } });
    expect(amount(label).getAttribute("aria-invalid")).toBe("true");
    expect(within(dialog()).getAllByRole("alert")).toHaveLength(1);
  });
});

describe("payment and void dialogs", () => {
  test("Mark as paid offers the methods in order, bank transfer first, and sends the chosen one", async () => {
    const backend = await openRun(view("APPROVED"));
    fireEvent.click(button("Mark as paid")!);
    const select = within(dialog()).getByRole("combobox", { name: "How were staff paid?" }) as HTMLSelectElement;
    expect(within(select).getAllByRole("option").map((option) => option.textContent)).toEqual(["Bank transfer", "Cash", "Card", "Other"]);
    expect(select.value).toBe("BANK_TRANSFER");
    fireEvent.change(select, { target: { value: "CASH" } });
    fireEvent.click(within(dialog()).getByRole("button", { name: "Mark as paid" }));
    await settle();
    expect(backend.calls("mark_payroll_paid")[0][1]).toEqual({ id: "r-1", method: "CASH" });
    expect(screen.getByText("Pay run marked as paid.")).toBeTruthy();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  test("the void reason goes as typed; the back end's refusal shows in the dialog", async () => {
    const backend = await openRun(view("PAID"), { void_payroll_run: () => Promise.reject("Give a reason for voiding this pay run.") });
    fireEvent.click(button("Void")!);
    const reason = within(dialog()).getByLabelText("Reason") as HTMLInputElement;
    expect(document.activeElement).toBe(reason);
    fireEvent.change(reason, { target: { value: " ok " } });
    fireEvent.click(within(dialog()).getByRole("button", { name: "Void pay run" }));
    await settle();
    expect(backend.calls("void_payroll_run")[0][1]).toEqual({ id: "r-1", reason: " ok " });
    expect(within(dialog()).getByRole("alert").textContent).toBe("Give a reason for voiding this pay run.");
    expect(reason.getAttribute("aria-invalid")).toBe("true");
    expect(document.activeElement).toBe(reason);
  });
});

describe("printed payslips", () => {
  const sheets = () => screen.getAllByRole("region", { name: /^Payslip of / });
  const amounts = (sheet: HTMLElement) =>
    within(sheet)
      .getAllByRole("row")
      .map((row) => [within(row).getByRole("rowheader").textContent, within(row).getByRole("cell").textContent]);

  test("the header prints every payslip of the run; Print opens the print dialog", async () => {
    const print = vi.spyOn(window, "print").mockImplementation(() => {});
    await openRun(view("APPROVED"));
    fireEvent.click(button("Print payslips")!);
    expect(screen.getByRole("dialog", { name: "2 payslips" })).toBeTruthy();
    expect(sheets().map((sheet) => sheet.getAttribute("aria-label"))).toEqual(["Payslip of Dee Desk", "Payslip of Tara Trainer"]);
    fireEvent.click(within(dialog()).getByRole("button", { name: "Print" }));
    expect(print).toHaveBeenCalledTimes(1);
  });

  test("a full payslip shows every line, signed deductions, overtime hours and its note", async () => {
    await openRun(view("APPROVED"));
    fireEvent.click(screen.getByRole("button", { name: "Print payslip for Dee Desk" }));
    expect(screen.getByRole("dialog", { name: "Payslip · Dee Desk" })).toBeTruthy();
    const [sheet] = sheets();
    expect(sheet.textContent).toContain("Iron Temple");
    expect(sheet.textContent).toContain("Payslip · April 2025");
    expect(within(sheet).getByText("Approved")).toBeTruthy();
    const facts = within(sheet).getAllByRole("definition").map((fact) => fact.textContent);
    expect(facts).toEqual(["Dee Desk (Front desk)", "Hourly rate · LKR 1,250.00", "20 · 160 h (overtime 3 h)"]);
    expect(amounts(sheet)).toEqual([
      ["Base pay", "LKR 38,461.54"],
      ["Overtime", "LKR 27.00"],
      ["Allowance", "LKR 1,000.00"],
      ["Bonus", "LKR 123.45"],
      ["Extra bonus", "LKR 500.00"],
      ["Gross pay", "LKR 40,111.99"],
      ["Monthly deduction", "− LKR 200.00"],
      ["Other deduction", "− LKR 50.00"],
      ["Net pay", "LKR 39,861.99"],
    ]);
    expect(within(sheet).getByText("Advance repaid")).toBeTruthy();
  });

  test("a plain payslip prints only base, gross and net", async () => {
    await openRun(view("VOID"));
    fireEvent.click(screen.getByRole("button", { name: "Print payslip for Tara Trainer" }));
    const [sheet] = sheets();
    expect(amounts(sheet).map(([label]) => label)).toEqual(["Base pay", "Gross pay", "Net pay"]);
    expect(sheets()).toHaveLength(1);
  });
});
