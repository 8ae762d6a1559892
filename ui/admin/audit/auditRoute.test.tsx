import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import type { Role } from "../../kit";
import { markGuideSeen, TestApp } from "../../shell/testApp";
import { fakeBackend, signedIn } from "../../shell/testBackend";

vi.mock("../../kit/shell", async () => (await import("../../shell/shellMock")).shellMock());

beforeEach(() => {
  markGuideSeen();
  window.location.hash = "#/audit";
});
afterEach(cleanup);

test.each([
  ["OWNER", "#/settings/audit", true],
  ["MANAGER", "#/settings/audit", true],
  ["FRONT_DESK", "#/settings/appearance", false],
  ["TRAINER", "#/settings/appearance", false],
] as [Role, string, boolean][])("#/audit for %s lands on %s", async (role, hash, audit) => {
  const backend = fakeBackend({ app_status: async () => signedIn(role), list_audit_log: async () => [] });
  render(<TestApp />);
  await act(async () => {});
  await act(async () => {});
  expect(window.location.hash).toBe(hash);
  expect(screen.queryByRole("searchbox", { name: "Search audit trail" }) !== null).toBe(audit);
  expect(backend.calls("list_audit_log")).toHaveLength(audit ? 1 : 0);
});
