import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { SummaryCounts as DashboardSummary, GatewayHealth as GatewayOverview, GatewayState, Role } from "../kit/types";
import { summary as daySummary } from "../admin/dashboard/testSummary";
import { formatDateTime } from "../kit/format";
import { buildNotifications, notificationsSummary } from "./notifications";
import { PUNCH_REFRESH_GAP_MS } from "./NotificationsStrip";
import { fakeBackend, signedIn } from "./testBackend";
import { markGuideSeen, TestApp } from "./testApp";

vi.mock("../kit/shell", async () => (await import("./shellMock")).shellMock());

const summary = (counts: Partial<DashboardSummary> = {}): DashboardSummary => ({
  unknownPunchesToday: 0,
  pendingCount: 0,
  pendingAmount: 0,
  currency: "XX",
  expiringSoon: 0,
  updateDidNotStart: null,
  ...counts,
});
const gateway = (state: GatewayState, message = "Port 3000 is in use"): GatewayOverview => ({
  status: { state, message, port: null, startedAt: null },
});
const texts = (role: Role, counts: Partial<DashboardSummary>, state: GatewayState = "RUNNING") =>
  buildNotifications(role, summary(counts), gateway(state)).map((item) => [item.tone, item.text, item.path]);

describe("notification items", () => {
  test("all four, in order, for a desk role", () => {
    expect(texts("FRONT_DESK", { unknownPunchesToday: 3, pendingCount: 2, pendingAmount: 1500, expiringSoon: 4 }, "STOPPED")).toEqual([
      ["danger", "Fingerprint gateway is not running: Port 3000 is in use", "/devices"],
      ["warning", "3 scans today from machine users not linked to a member", "/devices"],
      ["warning", "2 unpaid charges due (XX 1500.00)", "/payments?status=PENDING"],
      ["info", "4 member plans end within 7 days", "/members?plan=EXPIRING"],
    ]);
  });

  test("singular texts for one of each", () => {
    expect(texts("OWNER", { unknownPunchesToday: 1, pendingCount: 1, pendingAmount: 20.5, expiringSoon: 1 })).toEqual([
      ["warning", "1 scan today from machine users not linked to a member", "/devices"],
      ["warning", "1 unpaid charge due (XX 20.50)", "/payments?status=PENDING"],
      ["info", "1 member plan ends within 7 days", "/members?plan=EXPIRING"],
    ]);
  });

  test("a TRAINER sees only the expiring plans, even with the gateway stopped", () => {
    expect(texts("TRAINER", { unknownPunchesToday: 3, pendingCount: 2, expiringSoon: 2 }, "STOPPED")).toEqual([
      ["info", "2 member plans end within 7 days", "/members?plan=EXPIRING"],
    ]);
  });

  test.each(["TRAINER", "FRONT_DESK", "OWNER"] as const)(
    "an update that did not start comes first, with the time of the data put back, for a %s",
    (role) => {
      const rows = texts(role, { updateDidNotStart: "2026-12-14T17:50:00Z", expiringSoon: 1 }, "STOPPED");
      expect(rows[0]).toEqual([
        "warning",
        `The update did not start: the data of ${formatDateTime("2026-12-14T17:50:00Z")} was put back`,
        "/settings/updates",
      ]);
      expect(rows.slice(1).map(([, text]) => text)).toEqual(
        texts(role, { expiringSoon: 1 }, "STOPPED").map(([, text]) => text),
      );
    },
  );

  test.each([
    ["nothing", "FRONT_DESK", {}, "RUNNING", "All caught up"],
    ["only info", "TRAINER", { expiringSoon: 2 }, "RUNNING", "For your information"],
    ["one urgent", "FRONT_DESK", { expiringSoon: 2 }, "STOPPED", "1 needs attention"],
    ["two urgent", "MANAGER", { pendingCount: 1, expiringSoon: 2 }, "WAITING", "2 need attention"],
  ] as const)("summary with %s: %s", (_, role, counts, state, expected) => {
    expect(notificationsSummary(buildNotifications(role, summary(counts), gateway(state)))).toBe(expected);
  });
});

describe("notifications strip", () => {
  let answers: { dashboard: () => Promise<unknown>; gateway: () => Promise<unknown>; backupWarning: string | null };

  async function workspace(role: Role) {
    const backend = fakeBackend({
      app_status: () => Promise.resolve({ ...signedIn(role), backupWarning: answers.backupWarning }),
      dashboard_summary: () => answers.dashboard(),
      gateway_overview: () => answers.gateway(),
    });
    render(<TestApp />);
    await act(async () => {});
    return backend;
  }
  const bar = () => screen.getByRole("button", { name: /^Notifications/ });

  beforeEach(() => {
    vi.useFakeTimers();
    markGuideSeen();
    window.location.hash = "#/packages";
    answers = {
      dashboard: () => Promise.resolve(summary({ expiringSoon: 2, pendingCount: 1, pendingAmount: 10 })),
      gateway: () => Promise.resolve(gateway("STOPPED", "Stopped")),
      backupWarning: null,
    };
  });

  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  test("a FRONT_DESK user sees the danger item first and the count; choosing one goes there and closes", async () => {
    await workspace("FRONT_DESK");
    expect(bar().textContent).toBe("Notifications32 need attention");
    fireEvent.click(bar());
    const links = within(screen.getByRole("list")).getAllByRole("link");
    expect(links.map((link) => link.textContent)).toEqual([
      "Fingerprint gateway is not running: Stopped",
      "1 unpaid charge due (XX 10.00)",
      "2 member plans end within 7 days",
    ]);
    await act(async () => void fireEvent.click(links[1]));
    expect(window.location.hash).toBe("#/payments?status=PENDING");
    expect(screen.queryByRole("list")).toBeNull();
  });

  const WARNING =
    "The gym database may be damaged: today's automatic backup failed its check and was not kept. The newest good copy on this PC is /data/backups/auto-20261201-080000.db, saved 2026-12-01 08:00:00.";
  const listed = () => within(screen.getByRole("list")).getAllByRole("link");

  test.each([
    ["beside the day's items", () => {}, "43 need attention", [WARNING, "Fingerprint gateway is not running: Stopped", "1 unpaid charge due (XX 10.00)", "2 member plans end within 7 days"]],
    // Damage in the members' pages fails the summary: the warning is what explains it.
    ["when the day's summary cannot be read", () => (answers.dashboard = () => Promise.reject("Database error: database disk image is malformed")), "11 needs attention", [WARNING]],
  ])("a backup that failed its check comes first, %s, and leads to the backups", async (_, fail, counted, shown) => {
    answers.backupWarning = WARNING;
    fail();
    await workspace("OWNER");
    expect(bar().textContent).toBe(`Notifications${counted}`);
    fireEvent.click(bar());
    expect(listed().map((link) => link.textContent)).toEqual(shown);
    await act(async () => void fireEvent.click(listed()[0]));
    expect(window.location.hash).toBe("#/settings/backups");
  });

  test("a check that ends after sign-in shows at the next refresh", async () => {
    answers.dashboard = () => Promise.resolve(summary());
    answers.gateway = () => Promise.resolve(gateway("RUNNING"));
    await workspace("MANAGER");
    expect(bar().textContent).toBe("Notifications0All caught up");
    answers.backupWarning = WARNING;
    await act(async () => vi.advanceTimersByTime(60000));
    expect(bar().textContent).toBe("Notifications11 needs attention");
  });

  test("Escape closes the list", async () => {
    await workspace("OWNER");
    fireEvent.click(bar());
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("list")).toBeNull();
  });

  test("Escape from inside the list closes it and gives the keyboard back to the Notifications button", async () => {
    await workspace("OWNER");
    fireEvent.click(bar());
    within(screen.getByRole("list")).getAllByRole("link")[1].focus();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("list")).toBeNull();
    expect(document.activeElement).toBe(bar());
  });

  test("the keyboard leaving the strip closes the list; moving inside it keeps it open", async () => {
    await workspace("OWNER");
    fireEvent.click(bar());
    const [first, second] = within(screen.getByRole("list")).getAllByRole("link");
    fireEvent.focusOut(bar(), { relatedTarget: first });
    fireEvent.focusOut(first, { relatedTarget: second });
    expect(screen.queryByRole("list")).not.toBeNull();
    fireEvent.focusOut(second, { relatedTarget: screen.getByRole("button", { name: "Dashboard guide" }) });
    expect(screen.queryByRole("list")).toBeNull();
  });

  test("a TRAINER asks only for the summary and reads For your information", async () => {
    const backend = await workspace("TRAINER");
    expect(backend.calls("gateway_overview")).toHaveLength(0);
    expect(bar().textContent).toBe("Notifications1For your information");
  });

  test.each([
    ["the summary", () => (answers.dashboard = () => Promise.reject("Please sign in again."))],
    ["the gateway", () => (answers.gateway = () => Promise.reject("Database error: locked"))],
  ])("when %s fails the list is empty and the strip disabled", async (_, fail) => {
    fail();
    await workspace("MANAGER");
    expect(bar().textContent).toBe("Notifications0All caught up");
    expect((bar() as HTMLButtonElement).disabled).toBe(true);
  });

  test("recomputed every 60 s and on punches and terminal events", async () => {
    const backend = await workspace("OWNER");
    const asked = () => backend.calls("dashboard_summary").length;
    expect(asked()).toBe(1);
    await act(async () => vi.advanceTimersByTime(60000));
    expect(asked()).toBe(2);
    answers.dashboard = () => Promise.resolve(summary());
    answers.gateway = () => Promise.resolve(gateway("RUNNING"));
    for (const event of ["attendance:punch", "device:seen", "device:command"]) {
      await act(async () => backend.emit(event, { kind: "DUPLICATE" }));
    }
    expect(asked()).toBe(5);
    expect(bar().textContent).toBe("Notifications0All caught up");
  });

  // A backlog's punches come without a pause: one summary a second, and one after the last.
  test("a stream of punches reloads the summary once a second and once after the last", async () => {
    const backend = await workspace("OWNER");
    const asked = () => backend.calls("dashboard_summary").length;
    answers.dashboard = () => Promise.resolve(summary());
    answers.gateway = () => Promise.resolve(gateway("RUNNING"));
    expect(asked()).toBe(1);
    for (let n = 0; n < 50; n++) {
      await act(async () => backend.emit("attendance:punch", { kind: "CHECKED_IN", memberName: "Ada", accessStatus: "OK" }));
      await act(async () => vi.advanceTimersByTime(50));
    }
    // At 0, 1 and 2 s, then the one after the last punch.
    expect(asked()).toBe(4);
    await act(async () => vi.advanceTimersByTime(PUNCH_REFRESH_GAP_MS));
    expect(asked()).toBe(5);
    await act(async () => vi.advanceTimersByTime(PUNCH_REFRESH_GAP_MS * 5));
    expect(asked()).toBe(5);
  });
});

describe("the overview and the strip together", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    markGuideSeen();
    window.location.hash = "#/";
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  test("share one summary: one call on opening and one per punch", async () => {
    const backend = fakeBackend({
      app_status: () => Promise.resolve(signedIn("OWNER")),
      dashboard_summary: () => Promise.resolve(daySummary({ expiringSoon: 2 })),
      gateway_overview: () => Promise.resolve(gateway("RUNNING")),
    });
    render(<TestApp />);
    await act(async () => {});
    await act(async () => {});
    expect(document.querySelector(".dash-page")).not.toBeNull();
    expect(backend.calls("dashboard_summary")).toHaveLength(1);
    await act(async () => backend.emit("attendance:punch", { kind: "CHECKED_IN", memberName: "Ada", accessStatus: "OK" }));
    expect(backend.calls("dashboard_summary")).toHaveLength(2);
    expect(backend.calls("gateway_overview")).toHaveLength(2);
  });
});
