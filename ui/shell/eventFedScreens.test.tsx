import { cleanup, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { DashboardPage } from "../admin/dashboard/DashboardPage";
import { summary } from "../admin/dashboard/testSummary";
import { AttendancePage } from "../attendance/AttendancePage";
import { FingerprintPage } from "../attendance/FingerprintPage";
import { renderAs, settle } from "../attendance/testRender";
import type { Role } from "../kit";
import * as shell from "../kit/shell";
import { NotificationsStrip } from "./NotificationsStrip";
import { fakeBackend } from "./testBackend";

vi.mock("../kit/shell", async () => (await import("./shellMock")).shellMock());

beforeEach(() => vi.useFakeTimers({ now: new Date(2025, 2, 4, 10, 0, 0), shouldAdvanceTime: false }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const answers = {
  dashboard_summary: async () => summary(),
  list_attendance: async () => [],
  unknown_punches: async () => [],
  list_device_commands: async () => [],
  gateway_overview: async () => ({
    status: { state: "RUNNING", port: 3000, message: "Listening on port 3000", startedAt: null },
    lanAddress: "192.168.1.10",
    devices: [],
    pendingCommands: 0,
    enrolledMembers: 0,
  }),
};

const askedSoFar = () => {
  const counts = new Map<string, number>();
  for (const [command] of vi.mocked(shell.invoke).mock.calls) counts.set(command, (counts.get(command) ?? 0) + 1);
  return counts;
};

// Events meant for the page were dropped (it fell behind): every screen fed
// by events asks again for all it shows, once, since the database holds the
// truth.
test.each<[string, Role, ReactNode, string]>([
  ["the overview", "OWNER", <DashboardPage />, "dashboard_summary"],
  ["the live attendance list", "FRONT_DESK", <AttendancePage />, "list_attendance"],
  ["the notifications strip", "FRONT_DESK", <NotificationsStrip role="FRONT_DESK" />, "gateway_overview"],
  ["the machines screen", "OWNER", <FingerprintPage />, "list_device_commands"],
])("%s loads afresh what it shows after events:reload", async (_name, role, ui, shows) => {
  const backend = fakeBackend(answers);
  renderAs(role, ui);
  await settle();
  const before = askedSoFar();
  expect(before.get(shows)).toBeGreaterThan(0);
  backend.emit("events:reload", null);
  await settle();
  const after = askedSoFar();
  for (const [command, count] of before) expect([command, after.get(command)]).toEqual([command, count + 1]);
  expect(screen.queryByRole("alert")).toBeNull();
});
