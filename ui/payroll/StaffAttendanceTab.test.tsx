import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { fakeBackend } from "../shell/testBackend";
import { StaffAttendanceTab } from "./StaffAttendanceTab";
import { MONTH_LOCKED, renderAsOwner, settle } from "./testRender";
import type { StaffDay, StaffMonthRow } from "./types";

vi.mock("../kit/shell", async () => (await import("../shell/shellMock")).shellMock());

// Today is 20 May 2025 on the PC's clock.
beforeEach(() => vi.useFakeTimers({ now: new Date(2025, 4, 20, 10, 0), shouldAdvanceTime: false }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const day = (over: Partial<StaffDay>): StaffDay => ({
  id: "sa-1",
  workDate: "2025-05-02",
  firstIn: "08:58",
  lastOut: "17:03",
  minutes: 485,
  source: "SCAN",
  reason: null,
  ...over,
});

const staff = (over: Partial<StaffMonthRow>): StaffMonthRow => ({
  userId: "u-2",
  fullName: "Tara Trainer",
  role: "TRAINER",
  status: "ACTIVE",
  daysWorked: 0,
  minutesWorked: 0,
  missingCheckouts: 0,
  days: [],
  ...over,
});

const tara = staff({
  daysWorked: 3,
  minutesWorked: 965,
  missingCheckouts: 1,
  days: [
    day({}),
    day({ id: "c-1", workDate: "2025-05-05", firstIn: "09:00", lastOut: "17:00", minutes: 480, source: "CORRECTION", reason: "Machine offline" }),
    day({ id: "sa-3", workDate: "2025-05-06", firstIn: "07:10", lastOut: null, minutes: 0 }),
  ],
});
const sam = staff({ userId: "u-3", fullName: "Sam Suspended", role: "FRONT_DESK", status: "SUSPENDED", daysWorked: 1, minutesWorked: 60, missingCheckouts: 1, days: [day({ id: "sa-9", lastOut: null, minutes: 60 })] });

async function showMonth(answers: Record<string, (args: Record<string, unknown>) => Promise<unknown>> = {}) {
  const backend = fakeBackend({ staff_attendance_month: async () => [tara, sam], ...answers });
  renderAsOwner(<StaffAttendanceTab />);
  await settle();
  return backend;
}

const row = (name: string) => screen.getByText(name).closest("tr")!;
const pickerValue = (label: string) => screen.getByRole("button", { name: new RegExp(`^${label}`) }).getAttribute("aria-label");

describe("month grid", () => {
  test("totals and rows count missing check-outs in singular and plural", async () => {
    await showMonth();
    expect(screen.getByRole("heading", { name: "May 2025" })).toBeTruthy();
    const totals = screen.getByText("4 staff-days").parentElement!;
    expect(totals.textContent).toContain("17 h 5 m worked");
    expect(within(totals).getByText("2 missing check-outs")).toBeTruthy();
    expect(within(row("Tara Trainer")).getByText("1 missing check-out")).toBeTruthy();
    expect(row("Sam Suspended").textContent).toContain("Front desk · suspended");
  });

  test("next month is disabled on the current month only; moving loads that month", async () => {
    const backend = await showMonth();
    const next = screen.getByRole("button", { name: "Next month" }) as HTMLButtonElement;
    expect(next.disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Previous month" }));
    await settle();
    expect(screen.getByRole("heading", { name: "April 2025" })).toBeTruthy();
    expect(next.disabled).toBe(false);
    expect(backend.calls("staff_attendance_month").map(([, args]) => args)).toEqual([{ month: "2025-05" }, { month: "2025-04" }]);
  });

  test.each([
    ["STAFF", 2],
    ["CHECKED_IN", 1],
  ])("a %s punch loads the month %d time(s) in all", async (kind, loads) => {
    const backend = await showMonth();
    backend.emit("attendance:punch", { kind });
    await settle();
    expect(backend.calls("staff_attendance_month")).toHaveLength(loads);
  });

  test("an expanded row lists its days with source, reason and missing check-out, and stays open across months", async () => {
    await showMonth();
    fireEvent.click(row("Tara Trainer"));
    expect(row("Tara Trainer").getAttribute("aria-expanded")).toBe("true");
    expect(screen.getByText("Machine offline")).toBeTruthy();
    expect(screen.getByText("corrected").className).toContain("tone-info");
    expect(screen.getAllByText("fingerprint")).toHaveLength(2);
    expect(screen.getByText("missing").className).toContain("tone-warning");
    expect(screen.getAllByRole("button", { name: /^Undo correction for / }).map((b) => b.getAttribute("aria-label"))).toEqual([
      "Undo correction for 2025-05-05",
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Previous month" }));
    await settle();
    expect(row("Tara Trainer").getAttribute("aria-expanded")).toBe("true");
  });

  test("no staff shows the empty text", async () => {
    await showMonth({ staff_attendance_month: async () => [] });
    expect(screen.getByText("No staff yet. Add staff on the Staff page.")).toBeTruthy();
  });
});

describe("correction dialog", () => {
  const open = (rowName: string, dayLine?: string) => {
    if (!dayLine) {
      fireEvent.click(within(row(rowName)).getByRole("button", { name: "Correct a day" }));
      return;
    }
    fireEvent.click(row(rowName));
    const line = screen.getAllByRole("row").filter((tr) => tr.textContent?.includes(dayLine)).pop()!;
    fireEvent.click(within(line).getByRole("button", { name: "Correct" }));
  };

  test.each([
    ["a new day: today, 09:00 to 17:00, checked out, no reason", undefined, "2025-05-20", "09:00", "17:00", true, ""],
    ["a scan day without check-out: its check-in, 17:00, not checked out", "Tue, May 6", "2025-05-06", "07:10", "17:00", false, ""],
    ["a corrected day: its times and its reason", "Mon, May 5", "2025-05-05", "09:00", "17:00", true, "Machine offline"],
  ])("%s", async (_name, dayLine, date, firstIn, lastOut, hasOut, reason) => {
    const backend = await showMonth();
    open("Tara Trainer", dayLine);
    const dialog = screen.getByRole("dialog", { name: "Correct a work day" });
    expect((within(dialog).getByRole("combobox") as HTMLSelectElement).value).toBe("u-2");
    expect(pickerValue("Check-in time")).toBe(`Check-in time: ${firstIn}`);
    expect(pickerValue("Check-out time")).toBe(`Check-out time: ${lastOut}`);
    expect((screen.getByRole("button", { name: /^Check-out time/ }) as HTMLButtonElement).disabled).toBe(!hasOut);
    expect((within(dialog).getByRole("checkbox", { name: "Has checked out" }) as HTMLInputElement).checked).toBe(hasOut);
    expect((within(dialog).getByRole("textbox") as HTMLInputElement).value).toBe(reason);
    if (!reason) fireEvent.change(within(dialog).getByRole("textbox"), { target: { value: "Forgot to scan" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save correction" }));
    await settle();
    const input = backend.calls("save_attendance_correction")[0][1]!.input as Record<string, unknown>;
    expect(input.workDate).toBe(date);
    expect(input.firstIn).toBe(firstIn);
  });

  test("without a check-out the lastOut key is left out; the reason goes as typed", async () => {
    const backend = await showMonth();
    open("Tara Trainer");
    const dialog = screen.getByRole("dialog");
    fireEvent.click(within(dialog).getByRole("checkbox", { name: "Has checked out" }));
    fireEvent.change(within(dialog).getByRole("textbox"), { target: { value: "  forgot to scan out " } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save correction" }));
    await settle();
    expect(backend.calls("save_attendance_correction")[0][1]).toEqual({
      input: { userId: "u-2", workDate: "2025-05-20", firstIn: "09:00", reason: "  forgot to scan out " },
    });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("Day corrected.")).toBeTruthy();
    expect(backend.calls("staff_attendance_month")).toHaveLength(2);
  });

  test("a blank reason keeps Save correction disabled", async () => {
    await showMonth();
    open("Sam Suspended");
    const dialog = screen.getByRole("dialog");
    const save = within(dialog).getByRole("button", { name: "Save correction" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.change(within(dialog).getByRole("textbox"), { target: { value: "   " } });
    expect(save.disabled).toBe(true);
  });

  test("the approved-month lock reaches the dialog unchanged and the dialog stays open", async () => {
    const backend = await showMonth({ save_attendance_correction: () => Promise.reject(MONTH_LOCKED) });
    open("Tara Trainer", "Mon, May 5");
    fireEvent.click(screen.getByRole("button", { name: "Save correction" }));
    await settle();
    expect(within(screen.getByRole("dialog")).getByRole("alert").textContent).toBe(MONTH_LOCKED);
    expect(backend.calls("staff_attendance_month")).toHaveLength(1);
  });
});

describe("undo of a corrected day", () => {
  test("deletes the correction by its id without asking, tells and reloads", async () => {
    const backend = await showMonth();
    fireEvent.click(row("Tara Trainer"));
    fireEvent.click(screen.getByRole("button", { name: "Undo correction for 2025-05-05" }));
    await settle();
    expect(backend.calls("delete_attendance_correction")[0][1]).toEqual({ id: "c-1" });
    expect(screen.getByText("Correction removed. Scans for that day apply again.")).toBeTruthy();
    expect(backend.calls("staff_attendance_month")).toHaveLength(2);
  });

  test("the approved-month lock shows in the tab's alert unchanged", async () => {
    await showMonth({ delete_attendance_correction: () => Promise.reject(MONTH_LOCKED) });
    fireEvent.click(row("Tara Trainer"));
    fireEvent.click(screen.getByRole("button", { name: "Undo correction for 2025-05-05" }));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe(MONTH_LOCKED);
  });
});
