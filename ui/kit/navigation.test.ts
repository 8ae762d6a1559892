import { describe, expect, test } from "vitest";
import type { Role } from "./types";
import { navItemsFor, pageTitle } from "./navigation";

describe("navigation by role", () => {
  test.each<[Role, string[]]>([
    ["TRAINER", ["Overview", "Members", "Attendance", "Packages", "Settings"]],
    ["FRONT_DESK", ["Overview", "Members", "Attendance", "Fingerprint", "Payments", "Packages", "Settings"]],
    ["MANAGER", ["Overview", "Members", "Attendance", "Fingerprint", "Payments", "Packages", "Staff", "Settings"]],
    ["OWNER", ["Overview", "Members", "Attendance", "Fingerprint", "Payments", "Packages", "Payroll", "Staff", "Settings"]],
  ])("%s sees %j", (role, labels) => {
    expect(navItemsFor(role).map((item) => item.label)).toEqual(labels);
  });
});

describe("pageTitle", () => {
  test.each([
    ["/members/x", "Member profile"],
    ["/members", "Members"],
    ["/settings/backups", "Settings"],
    ["/settings", "Settings"],
    ["/payroll", "Payroll"],
    ["/", "Overview"],
    ["/nowhere", "Overview"],
  ])("%s reads %s", (path, title) => {
    expect(pageTitle(path)).toBe(title);
  });
});
