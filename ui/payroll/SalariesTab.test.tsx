import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { fakeBackend } from "../shell/testBackend";
import { DEFAULT_SALARY } from "./labels";
import { SalariesTab } from "./SalariesTab";
import { renderAsOwner, settle } from "./testRender";
import type { SalaryConfigDto, SalaryRow } from "./types";

vi.mock("../kit/shell", async () => (await import("../shell/shellMock")).shellMock());

beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: false }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const config = (over: Partial<SalaryConfigDto>): SalaryConfigDto => ({ ...DEFAULT_SALARY, ...over });

const rows: SalaryRow[] = [
  {
    userId: "u-1",
    fullName: "Olu Owner",
    role: "OWNER",
    status: "ACTIVE",
    config: config({ rateCents: 5000000, overtimeRateCents: 90000, standardMinutes: 450, bonusType: "PERCENTAGE", bonusRate: 550 }),
  },
  { userId: "u-2", fullName: "Tara Trainer", role: "TRAINER", status: "ACTIVE", config: null },
  {
    userId: "u-3",
    fullName: "Dee Desk",
    role: "FRONT_DESK",
    status: "SUSPENDED",
    config: config({ payType: "DAILY", rateCents: 250000, prorate: false, bonusType: "ATTENDANCE", bonusRate: 500000, targetAttendanceDays: 22 }),
  },
];

async function showSalaries(save: () => Promise<unknown> = async () => null) {
  const backend = fakeBackend({
    list_salary_configs: async () => rows,
    get_settings: async () => ({ currency: "USD" }),
    save_salary_config: save,
  });
  renderAsOwner(<SalariesTab />);
  await settle();
  return backend;
}

const line = (name: string) => screen.getByText(name).closest("tr")!;
const field = (label: string) => screen.getByLabelText(label, { exact: false }) as HTMLInputElement;

describe("salaries list", () => {
  test("each configuration is summarised in the gym's currency", async () => {
    await showSalaries();
    const cells = within(line("Olu Owner")).getAllByRole("cell").map((cell) => cell.textContent);
    expect(cells.slice(1, 7)).toEqual([
      "Monthly salaryprorated over 26 days",
      "USD 50,000.00 / month",
      "USD 0.00",
      "USD 0.00",
      "USD 900.00/h after 7.5 h",
      "5.5% of base pay",
    ]);
    const desk = within(line("Dee Desk")).getAllByRole("cell").map((cell) => cell.textContent);
    expect(desk[0]).toBe("Dee DeskFront desk · suspended");
    expect(desk.slice(1, 3)).toEqual(["Day rate", "USD 2,500.00 / day"]);
    expect(desk[5]).toBe("—");
    expect(desk[6]).toBe("USD 5,000.00 at 22+ days");
  });

  test("a staff member without a salary is flagged and offers Set salary", async () => {
    await showSalaries();
    const tara = line("Tara Trainer");
    expect(within(tara).getByText("No salary set — not included in pay runs").className).toContain("tone-warning");
    expect(within(tara).getByRole("button", { name: "Set salary" })).toBeTruthy();
    expect(within(line("Olu Owner")).getByRole("button", { name: "Edit" })).toBeTruthy();
  });
});

describe("salary dialog", () => {
  test("a stored configuration is shown for editing and sent back converted", async () => {
    const backend = await showSalaries();
    fireEvent.click(within(line("Olu Owner")).getByRole("button", { name: "Edit" }));
    expect(screen.getByRole("dialog", { name: "Salary · Olu Owner" })).toBeTruthy();
    expect(field("Monthly salary (USD)").value).toBe("50000.00");
    expect(field("Percent of base pay").value).toBe("5.50");
    expect(field("Standard hours per day").value).toBe("7.5");
    fireEvent.change(field("Percent of base pay"), { target: { value: "12.5" } });
    fireEvent.change(field("Standard hours per day"), { target: { value: "8.25" } });
    fireEvent.change(field("Monthly allowance (USD)"), { target: { value: "1,500.5" } });
    fireEvent.click(screen.getByRole("button", { name: "Save salary" }));
    await settle();
    expect(backend.calls("save_salary_config")[0][1]).toEqual({
      userId: "u-1",
      config: {
        payType: "MONTHLY",
        rateCents: 5000000,
        workingDays: 26,
        prorate: true,
        standardMinutes: 495,
        overtimeRateCents: 90000,
        allowanceCents: 150050,
        deductionCents: 0,
        bonusType: "PERCENTAGE",
        bonusRate: 1250,
        targetAttendanceDays: 20,
      },
    });
    expect(screen.getByText("Salary saved for Olu Owner.")).toBeTruthy();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(backend.calls("list_salary_configs")).toHaveLength(2);
  });

  test("a new salary starts from the defaults; hidden fields keep their values; no bonus rule sends 0", async () => {
    const backend = await showSalaries();
    fireEvent.click(screen.getByRole("button", { name: "Set salary" }));
    expect(field("Working days per month").value).toBe("26");
    fireEvent.click(screen.getByRole("button", { name: "Hourly rate" }));
    expect(screen.queryByLabelText("Working days per month", { exact: false })).toBeNull();
    expect(screen.getByText("Extra on top of the hourly rate.")).toBeTruthy();
    fireEvent.change(field("Hourly rate (USD)"), { target: { value: "12.50" } });
    fireEvent.change(screen.getByRole("combobox", { name: "Bonus rule" }), { target: { value: "FLAT" } });
    fireEvent.change(field("Bonus amount (USD)"), { target: { value: "not money" } });
    fireEvent.change(screen.getByRole("combobox", { name: "Bonus rule" }), { target: { value: "NONE" } });
    fireEvent.click(screen.getByRole("button", { name: "Save salary" }));
    await settle();
    expect(backend.calls("save_salary_config")[0][1]).toEqual({
      userId: "u-2",
      config: { ...DEFAULT_SALARY, payType: "HOURLY", rateCents: 1250 },
    });
  });

  test.each([
    ["an unreadable amount", "Monthly salary (USD)", "-5", "Enter amounts like 45000 or 45000.50."],
    ["a percentage above 1000", "Percent of base pay", "1000.01", "A percentage bonus must be 1000% or less."],
  ])("%s is refused in the dialog and nothing is sent", async (_name, label, value, message) => {
    const backend = await showSalaries();
    fireEvent.click(within(line("Olu Owner")).getByRole("button", { name: "Edit" }));
    fireEvent.change(field(label), { target: { value } });
    fireEvent.click(screen.getByRole("button", { name: "Save salary" }));
    await settle();
    expect(within(screen.getByRole("dialog")).getByRole("alert").textContent).toBe(message);
    expect(backend.calls("save_salary_config")).toHaveLength(0);
  });

  test("a percentage of exactly 1000 is sent", async () => {
    const backend = await showSalaries();
    fireEvent.click(within(line("Olu Owner")).getByRole("button", { name: "Edit" }));
    fireEvent.change(field("Percent of base pay"), { target: { value: "1000" } });
    fireEvent.click(screen.getByRole("button", { name: "Save salary" }));
    await settle();
    expect((backend.calls("save_salary_config")[0][1]!.config as SalaryConfigDto).bonusRate).toBe(100000);
  });

  test("the back end's refusal shows unchanged and the dialog stays open", async () => {
    await showSalaries(() => Promise.reject("Working days per month must be between 1 and 31."));
    fireEvent.click(within(line("Olu Owner")).getByRole("button", { name: "Edit" }));
    fireEvent.change(field("Working days per month"), { target: { value: "40" } });
    fireEvent.click(screen.getByRole("button", { name: "Save salary" }));
    await settle();
    expect(within(screen.getByRole("dialog")).getByRole("alert").textContent).toBe("Working days per month must be between 1 and 31.");
  });
});
