import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { Role } from "../../kit";
import { fakeBackend } from "../../shell/testBackend";
import { DashboardPage } from "./DashboardPage";
import { renderAs, settle } from "./testRender";
import { checkIn, summary } from "./testSummary";
import type { Summary } from "./types";

vi.mock("../../kit/shell", async () => (await import("../../shell/shellMock")).shellMock());

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: false });
  vi.setSystemTime(new Date(2025, 2, 31, 9, 30, 0));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function showDashboard(answer: Partial<Summary> = {}, role: Role = "OWNER") {
  const backend = fakeBackend({ dashboard_summary: async () => summary(answer) });
  renderAs(role, <DashboardPage />);
  await settle();
  return backend;
}

const heroLine = () => document.querySelector(".dash-hero-line")!.textContent;
const metric = (label: string) => {
  const card = screen.getByRole("article", { name: label });
  return {
    value: card.querySelector(".dash-metric-value")!.textContent,
    note: card.querySelector(".dash-metric-note")!.textContent,
  };
};
const deskNames = () => [...document.querySelectorAll(".dash-desk li a")].map((link) => link.textContent);

describe("dashboard hero", () => {
  test.each([
    [0, "0 check-ins so far · Open 06:00–22:00"],
    [1, "1 check-in so far · Open 06:00–22:00"],
    [2, "2 check-ins so far · Open 06:00–22:00"],
  ])("%i check-ins today read %s", async (count, line) => {
    await showDashboard({ checkInsToday: count });
    expect(heroLine()).toBe(line);
  });

  test.each([
    ["no hours set", null, "3 check-ins so far · Opening hours not set"],
    ["a closed day", { day: 1, open: "06:00", close: "22:00", closed: true }, "3 check-ins so far · Closed today"],
    ["a Sunday's short day", { day: 0, open: "07:00", close: "12:00", closed: false }, "3 check-ins so far · Open 07:00–12:00"],
  ])("%s", async (_, todayHours, line) => {
    await showDashboard({ checkInsToday: 3, todayHours });
    expect(heroLine()).toBe(line);
  });

  test("shows today's long date, the gym in the eyebrow and the tour's marker", async () => {
    await showDashboard();
    const hero = document.querySelector('[data-tour="hero"]')!;
    const date = new Date(2025, 2, 31).toLocaleDateString(undefined, { weekday: "long", month: "long", day: "numeric" });
    expect(within(hero as HTMLElement).getByRole("heading", { level: 2 }).textContent).toBe(date);
    expect(screen.getByText("Iron Temple / workspace")).toBeTruthy();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Daily overview");
  });

  test("before the first answer only the head and the hero show, with the hours not yet known", async () => {
    const backend = fakeBackend({ dashboard_summary: () => new Promise(() => {}) });
    renderAs("OWNER", <DashboardPage />);
    await settle();
    expect(backend.calls("dashboard_summary")).toHaveLength(1);
    expect(heroLine()).toBe("Opening hours not set");
    expect(screen.queryByRole("article")).toBeNull();
    expect(screen.queryByText("Today at the desk")).toBeNull();
  });
});

describe("dashboard figures", () => {
  test("the four cards show the day's figures and their notes in order", async () => {
    await showDashboard({ checkInsToday: 7, unknownPunchesToday: 2, expiringSoon: 4, expired: 1 });
    const labels = screen.getAllByRole("article").map((card) => card.getAttribute("aria-label"));
    expect(labels.slice(0, 4)).toEqual(["Check-ins today", "Plans ending soon", "Collected today", "Payments due"]);
    expect(metric("Check-ins today")).toEqual({ value: "7", note: "2 unlinked scans" });
    expect(metric("Plans ending soon")).toEqual({ value: "4", note: "1 already expired" });
    const money = (amount: number) =>
      new Intl.NumberFormat(undefined, { style: "currency", currency: "LKR", maximumFractionDigits: 2 }).format(amount);
    expect(metric("Collected today")).toEqual({ value: money(5000), note: `${money(120000)} this month` });
    expect(metric("Payments due")).toEqual({ value: money(15000), note: "3 unpaid" });
  });

  test.each([
    ["no active members", { totalMembers: 0, membersWithPlan: 0 }, "0%", "0"],
    ["two of three covered", { totalMembers: 3, membersWithPlan: 2 }, "67%", "67"],
    ["everyone covered", { totalMembers: 5, membersWithPlan: 5 }, "100%", "100"],
  ])("%s reads %s with the meter filled alike", async (_, counts, percent, filled) => {
    await showDashboard(counts);
    expect(document.querySelector(".dash-coverage-head strong")!.textContent).toBe(percent);
    const meter = screen.getByRole("meter", { name: "Members with an active plan" });
    expect(meter.getAttribute("aria-valuenow")).toBe(filled);
    expect((meter.firstElementChild as HTMLElement).style.width).toBe(`${filled}%`);
  });

  test.each([
    [0, 0, "Every plan is current"],
    [1, 0, "1 plan needs a renewal"],
    [0, 1, "1 plan needs a renewal"],
    [3, 2, "5 plans need a renewal"],
  ])("%i ending soon and %i expired: %s", async (expiringSoon, expired, heading) => {
    await showDashboard({ expiringSoon, expired });
    expect(screen.getByRole("heading", { name: heading })).toBeTruthy();
    expect(screen.getByText(`${expiringSoon} ending soon`)).toBeTruthy();
    expect(screen.getByText(`${expired} expired`)).toBeTruthy();
  });

  test("the plan links lead to the members lists of ending and expired plans", async () => {
    await showDashboard();
    expect(screen.getByRole("link", { name: "Ending soon" }).getAttribute("href")).toBe("/members?plan=EXPIRING");
    expect(screen.getByRole("link", { name: "Expired" }).getAttribute("href")).toBe("/members?plan=EXPIRED");
    expect(screen.getByRole("link", { name: "View attendance register" }).getAttribute("href")).toBe("/attendance");
  });
});

describe("today at the desk", () => {
  test("lists only the newest 6 of 12 check-ins, each linked to its member", async () => {
    const recent = Array.from({ length: 12 }, (_, i) => checkIn(12 - i));
    await showDashboard({ recent, checkInsToday: 12 });
    expect(deskNames()).toEqual(["Member 12", "Member 11", "Member 10", "Member 9", "Member 8", "Member 7"]);
    expect(screen.getByRole("link", { name: "Member 12" }).getAttribute("href")).toBe("/members/m-12");
  });

  test("a denied check-in carries a danger badge with its reason; an allowed one none", async () => {
    await showDashboard({ recent: [checkIn(2, { accessStatus: "NO_ACTIVE_PLAN" }), checkIn(1)] });
    const [denied, allowed] = document.querySelectorAll(".dash-desk li");
    const badge = within(denied as HTMLElement).getByText("No active plan");
    expect(badge.className).toContain("tone-danger");
    expect(allowed.querySelector(".badge")).toBeNull();
  });

  test("an empty day says so", async () => {
    await showDashboard({ recent: [], checkInsToday: 0 });
    expect(screen.getByText("No check-ins yet today.")).toBeTruthy();
  });
});

describe("dashboard by role", () => {
  test.each([
    ["OWNER", true],
    ["MANAGER", true],
    ["FRONT_DESK", true],
    ["TRAINER", false],
  ] as const)("%s sees New member: %s", async (role, shown) => {
    await showDashboard({}, role);
    expect(screen.queryByRole("link", { name: "New member" }) !== null).toBe(shown);
    expect(screen.getByRole("link", { name: "Live attendance" }).getAttribute("href")).toBe("/attendance");
  });
});

describe("dashboard reloads", () => {
  test("each punch reloads the figures; no timer does", async () => {
    let count = 2;
    const backend = fakeBackend({ dashboard_summary: async () => summary({ checkInsToday: count }) });
    renderAs("FRONT_DESK", <DashboardPage />);
    await settle();
    await settle(10 * 60000);
    expect(backend.calls("dashboard_summary")).toHaveLength(1);
    count = 3;
    backend.emit("attendance:punch", { kind: "CHECKED_IN" });
    await settle();
    expect(backend.calls("dashboard_summary")).toHaveLength(2);
    expect(metric("Check-ins today").value).toBe("3");
  });

  test("a failed reload keeps the last figures under the back end's message", async () => {
    let fail = false;
    const backend = fakeBackend({
      dashboard_summary: async () => {
        if (fail) throw "Database error: database is locked";
        return summary({ checkInsToday: 5 });
      },
    });
    renderAs("OWNER", <DashboardPage />);
    await settle();
    fail = true;
    backend.emit("attendance:punch", {});
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Database error: database is locked");
    expect(metric("Check-ins today").value).toBe("5");
    expect(heroLine()).toBe("5 check-ins so far · Open 06:00–22:00");
  });

  test("a failed first load shows the message and no figures", async () => {
    fakeBackend({ dashboard_summary: async () => Promise.reject("Please sign in again.") });
    renderAs("OWNER", <DashboardPage />);
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Please sign in again.");
    expect(screen.queryByRole("article")).toBeNull();
  });

  test("leaving the screen stops listening for punches", async () => {
    const backend = fakeBackend({ dashboard_summary: async () => summary() });
    const view = renderAs("OWNER", <DashboardPage />);
    await settle();
    view.unmount();
    backend.emit("attendance:punch", {});
    await settle();
    expect(backend.calls("dashboard_summary")).toHaveLength(1);
  });
});

describe("trend card", () => {
  test("starts on the week and switches to 30 days with its total", async () => {
    await showDashboard();
    const week = screen.getByRole("button", { name: "This week" });
    const month = screen.getByRole("button", { name: "30 days" });
    expect(screen.getByRole("group", { name: "Range" })).toBeTruthy();
    expect(week.getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByText("22 check-ins in the last 7 days")).toBeTruthy();
    expect(document.querySelectorAll("circle.dash-chart-dot")).toHaveLength(7);
    fireEvent.click(month);
    expect(month.getAttribute("aria-pressed")).toBe("true");
    expect(week.getAttribute("aria-pressed")).toBe("false");
    expect(screen.getByText("60 check-ins in the last 30 days")).toBeTruthy();
    expect(document.querySelectorAll("circle.dash-chart-dot")).toHaveLength(0);
    expect(screen.getByRole("img", { name: "Check-ins per day: 60 in total" })).toBeTruthy();
  });
});
