import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { auditApi } from "../admin/audit/api";
import { settingsApi } from "../admin/settings/api";
import { staffApi } from "../admin/staff/api";
import { attendanceApi } from "../attendance/api";
import { membersApi } from "../members/api";
import { paymentsApi } from "../payments/api";
import { payrollApi } from "../payroll/api";
import { shellApi } from "../shell/api";
import { api } from "./api";
import * as shell from "./shell";

vi.mock("./shell", () => ({ invoke: vi.fn() }));

// The back end's command table is the truth for names and argument keys.
const tableSource = readFileSync(resolve(__dirname, "../../backend/app/command_table.cpp"), "utf8");
const commandTable = new Map(
  [...tableSource.matchAll(/\{"([a-z_]+)", \{(.*?)\}, Access::/g)].map(([, name, args]) => [
    name,
    [...args.matchAll(/(\w+)_arg\("(\w+)"/g)].map(([, kind, key]) => ({ kind, key })),
  ]),
);

// Every argument gets a value of its own, so two arguments of one kind that
// trade places cannot pass.
function sample(kind: string, key: string, position: number): unknown {
  switch (kind.replace(/^opt_/, "")) {
    case "text":
      return `${key}-${position}`;
    case "integer":
      return 100 + position;
    case "boolean":
      return position % 2 === 0;
    default:
      return { sample: key };
  }
}

// The kit's own commands and every area's, each held by one module only.
const modules = { api, shellApi, membersApi, paymentsApi, attendanceApi, settingsApi, staffApi, auditApi, payrollApi };
const wrappers = Object.values(modules).flatMap((module) => Object.entries(module));

const renamed: Record<string, string> = {
  markPaid: "mark_payment_paid",
  dashboard: "dashboard_summary",
  listAudit: "list_audit_log",
  getMonthRules: "get_payroll_month_rules",
  saveMonthRules: "save_payroll_month_rules",
};

const camel = (name: string) => name.replace(/_([a-z])/g, (_, letter: string) => letter.toUpperCase());

const lastCall = () => {
  const calls = vi.mocked(shell.invoke).mock.calls;
  const [command, args] = calls[calls.length - 1];
  return { command, args: args as Record<string, unknown> };
};

beforeEach(() => {
  vi.mocked(shell.invoke).mockReset().mockResolvedValue(null);
});

describe("command wrappers", () => {
  test("the table was read", () => {
    expect(commandTable.size).toBeGreaterThan(60);
    expect(commandTable.get("update_payslip")?.map((arg) => arg.key)).toEqual(["id", "bonusCents", "deductionCents", "notes"]);
  });

  test("one method per command but startup_status, named by the rule or its listed exception", async () => {
    const covered: string[] = [];
    for (const [method, call] of wrappers) {
      await (call as () => Promise<unknown>)();
      const { command } = lastCall();
      covered.push(command);
      expect(method, command).toBe(Object.keys(renamed).includes(method) ? method : camel(command));
      if (renamed[method]) expect(command).toBe(renamed[method]);
    }
    expect(covered.sort()).toEqual([...commandTable.keys()].filter((name) => name !== "startup_status").sort());
  });

  test("positional parameters are the command's keys, in the table's order", async () => {
    for (const [, call] of wrappers) {
      await (call as () => Promise<unknown>)();
      const { command } = lastCall();
      const keys = commandTable.get(command)!;
      const values = keys.map((arg, position) => sample(arg.kind, arg.key, position));
      await (call as (...values: unknown[]) => Promise<unknown>)(...values);
      expect(lastCall().args, command).toEqual(Object.fromEntries(keys.map((arg, position) => [arg.key, values[position]])));
      expect(Object.keys(lastCall().args), command).toEqual(keys.map((arg) => arg.key));
    }
  });

  test.each([
    ["listAudit without a limit sends 300", () => auditApi.listAudit(), "list_audit_log", { limit: 300 }],
    ["listPackages without an argument sends false", () => api.listPackages(), "list_packages", { includeInactive: false }],
    ["enrollFingerprint with only a member id sends no deviceSerial", () => attendanceApi.enrollFingerprint("m-1"), "enroll_fingerprint", { memberId: "m-1" }],
    ["listMembers with nothing sends an empty object", () => api.listMembers(), "list_members", {}],
  ])("%s", async (_, call, command, args) => {
    await call();
    expect(lastCall().command).toBe(command);
    expect(lastCall().args).toStrictEqual(args);
  });

  test("a failure reaches the caller as the back end's text", async () => {
    vi.mocked(shell.invoke).mockRejectedValue("Member not found.");
    await expect(membersApi.getMember("x")).rejects.toBe("Member not found.");
  });
});
