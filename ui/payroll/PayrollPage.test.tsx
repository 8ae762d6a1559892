import { cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { fakeBackend } from "../shell/testBackend";
import { PayrollPage } from "./PayrollPage";
import { location, renderAsOwner, settle } from "./testRender";

vi.mock("../kit/shell", async () => (await import("../shell/shellMock")).shellMock());

beforeEach(() => vi.useFakeTimers({ now: new Date(2025, 4, 20, 10, 0), shouldAdvanceTime: false }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const FORBIDDEN = "You do not have permission to do this.";

async function showPage(entry: string) {
  const backend = fakeBackend({
    staff_attendance_month: async () => [],
    list_salary_configs: async () => [],
    list_payroll_runs: async () => [],
  });
  renderAsOwner(<PayrollPage />, entry);
  await settle();
  return backend;
}

const selectedTab = () => screen.getAllByRole("tab").find((tab) => tab.getAttribute("aria-selected") === "true")!.textContent!.trim();

describe("payroll page", () => {
  test("the head names the gym and the page, and the strip lists the three tabs in order", async () => {
    await showPage("/payroll");
    expect(screen.getByText("Iron Temple / workspace")).toBeTruthy();
    expect(screen.getByRole("heading", { level: 1, name: "Payroll" })).toBeTruthy();
    expect(screen.getByRole("tablist", { name: "Payroll sections" })).toBeTruthy();
    expect(screen.getAllByRole("tab").map((tab) => tab.textContent!.trim())).toEqual(["Staff attendance", "Salaries", "Pay runs"]);
  });

  test.each([
    ["/payroll", "Staff attendance", "staff_attendance_month"],
    ["/payroll?tab=salaries", "Salaries", "list_salary_configs"],
    ["/payroll?tab=runs", "Pay runs", "list_payroll_runs"],
    ["/payroll?tab=bogus", "Staff attendance", "staff_attendance_month"],
  ])("%s shows %s and loads only its data", async (entry, tab, command) => {
    const backend = await showPage(entry);
    expect(selectedTab()).toBe(tab);
    for (const other of ["staff_attendance_month", "list_salary_configs", "list_payroll_runs"]) {
      expect(backend.calls(other), other).toHaveLength(other === command ? 1 : 0);
    }
  });

  test("choosing a tab replaces the search parameters with the tab alone; arrow keys move along the strip", async () => {
    await showPage("/payroll?tab=salaries&x=1");
    fireEvent.click(screen.getByRole("tab", { name: "Pay runs" }));
    await settle();
    expect(location.search).toBe("?tab=runs");
    expect(selectedTab()).toBe("Pay runs");
    fireEvent.keyDown(screen.getByRole("tab", { name: "Pay runs" }), { key: "ArrowRight" });
    await settle();
    expect(location.search).toBe("?tab=attendance");
    expect(document.activeElement).toBe(screen.getByRole("tab", { name: "Staff attendance" }));
  });

  test.each([
    ["/payroll", "staff_attendance_month"],
    ["/payroll?tab=salaries", "list_salary_configs"],
    ["/payroll?tab=runs", "list_payroll_runs"],
  ])("a refused %s shows the back end's text unchanged", async (entry, command) => {
    fakeBackend({ [command]: () => Promise.reject(FORBIDDEN) });
    renderAsOwner(<PayrollPage />, entry);
    await settle();
    expect(screen.getByRole("alert").textContent).toBe(FORBIDDEN);
  });
});
