import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { fakeBackend } from "../../shell/testBackend";
import { renderAs, settle } from "../dashboard/testRender";
import { AuditTrailSection } from "./AuditTrailSection";
import { type AuditEntry, actionLabel, actionTone, entityLabel } from "./auditLabels";

vi.mock("../../kit/shell", async () => (await import("../../shell/shellMock")).shellMock());

beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: false }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const entry = (id: string, over: Partial<AuditEntry>): AuditEntry => ({
  id,
  userName: "Olu Owner",
  action: "CREATE",
  entity: "member",
  entityId: "9f1c2d3e-0000-4000-8000-000000000001",
  details: null,
  createdAt: "2025-03-31T08:00:00Z",
  ...over,
});

// Newest first, as the back end answers.
const LOG: AuditEntry[] = [
  entry("e5", { action: "ACCEPT", entity: "device", details: "ABC123" }),
  entry("e4", { action: "QR_CHECK_IN", entity: "attendance", details: "Ada Lovelace" }),
  entry("e3", { action: "MARK_PAID", entity: "payment", details: "R-000012" }),
  entry("e2", { action: "RESTORE", entity: "database", userName: null, entityId: null, details: "the copy of 30 March" }),
  entry("e1", { action: "LOGIN", entity: "user", userName: "Mia Manager" }),
];

async function showAudit(answer: () => Promise<unknown> = async () => LOG) {
  const backend = fakeBackend({ list_audit_log: answer });
  renderAs("OWNER", <AuditTrailSection />);
  await settle();
  return backend;
}

const rows = () => screen.getAllByRole("row").slice(1) as HTMLTableRowElement[];
const whatColumn = () => rows().map((row) => row.cells[2].textContent);
const search = (text: string) =>
  fireEvent.change(screen.getByRole("searchbox", { name: "Search audit trail" }), { target: { value: text } });

describe("audit labels", () => {
  test.each([
    ["LOGIN", "Signed in", "neutral"],
    ["MARK_PAID", "Took a payment", "neutral"],
    ["ACCEPT", "Accepted", "neutral"],
    ["DISMISS", "Dismissed", "neutral"],
    ["VOID", "Voided", "danger"],
    ["CANCEL", "Cancelled a plan", "danger"],
    ["RESTORE", "Restored a backup", "warning"],
    ["CORRECT_STAFF_DAY", "Corrected a staff day", "warning"],
    ["REMOVE_FINGERPRINT", "Removed a fingerprint", "warning"],
    ["CHANGE_ROLE", "Changed role", "info"],
    ["RESET_PASSWORD", "Reset password", "info"],
    ["QR_CHECK_IN", "qr check in", "neutral"],
    ["SET_PHOTO", "set photo", "neutral"],
  ])("%s reads %s in a %s badge", (action, label, tone) => {
    expect([actionLabel(action), actionTone(action)]).toEqual([label, tone]);
  });

  test.each([
    ["user", "staff account"],
    ["member_subscription", "plan"],
    ["device", "fingerprint machine"],
    ["database", "data"],
    ["tenant", "gym"],
    ["staff_attendance", "staff attendance"],
    ["receipt_design", "receipt design"],
  ])("entity %s reads %s", (entity, label) => {
    expect(entityLabel(entity)).toBe(label);
  });
});

describe("audit trail", () => {
  test("asks once for 500 entries and lists them newest first in four columns", async () => {
    const backend = await showAudit();
    expect(backend.calls("list_audit_log")).toEqual([["list_audit_log", { limit: 500 }]]);
    const headers = screen.getAllByRole("columnheader").map((cell) => cell.textContent);
    expect(headers).toEqual(["When", "Who", "What", "Detail"]);
    expect(whatColumn()).toEqual([
      "Accepted fingerprint machine",
      "qr check in attendance",
      "Took a payment payment",
      "Restored a backup data",
      "Signed in staff account",
    ]);
    const when = new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "short" }).format(
      new Date("2025-03-31T08:00:00Z"),
    );
    expect(rows()[0].cells[0].textContent).toBe(when);
  });

  test("an entry without actor reads System, one without details a dash; tones follow the action", async () => {
    await showAudit();
    const restore = rows()[3];
    expect(within(restore.cells[1]).getByText("System").className).toContain("muted");
    expect(within(restore.cells[2]).getByText("Restored a backup").className).toContain("tone-warning");
    const login = rows()[4];
    expect(login.cells[1].textContent).toBe("Mia Manager");
    expect(login.cells[3].textContent).toBe("—");
    expect(within(rows()[1].cells[2]).getByText("qr check in").className).toContain("tone-neutral");
  });

  test.each([
    ["took", ["Took a payment payment"]],
    ["  MIA  ", ["Signed in staff account"]],
    ["mark_paid", ["Took a payment payment"]],
    ["device", ["Accepted fingerprint machine"]],
    ["abc123", ["Accepted fingerprint machine"]],
    ["fingerprint machine", []],
    ["9f1c2d3e", []],
    ["2025", []],
  ])("searching %j finds %j", async (text, found) => {
    const backend = await showAudit();
    search(text);
    expect(rows().map((row) => row.cells[2].textContent)).toEqual(found);
    expect(screen.queryByText("No entries match.") !== null).toBe(found.length === 0);
    expect(backend.calls("list_audit_log")).toHaveLength(1);
  });

  test("a failed load shows the message alone, without the no-match line", async () => {
    await showAudit(() => Promise.reject("You do not have permission to do this."));
    expect(screen.getByRole("alert").textContent).toBe("You do not have permission to do this.");
    expect(screen.getAllByRole("row")).toHaveLength(1);
    expect(screen.queryByText("No entries match.")).toBeNull();
  });

  test("an empty log says nothing matches once loaded", async () => {
    await showAudit(async () => []);
    expect(screen.getByText("No entries match.")).toBeTruthy();
  });
});
