import { afterEach, describe, expect, test, vi } from "vitest";
import { monthStartText } from "./dates";
import { formatAmount, formatDate, initials } from "./format";

const originalZone = process.env.TZ;

afterEach(() => {
  process.env.TZ = originalZone;
  vi.useRealTimers();
});

describe("initials", () => {
  test.each([
    ["  front  desk team ", "FD"],
    ["olu", "O"],
    ["", "?"],
    ["   ", "?"],
    [null, "?"],
  ])("%j gives %s", (name, expected) => {
    expect(initials(name)).toBe(expected);
  });
});

describe("formatAmount", () => {
  test("a known currency uses the locale's currency form", () => {
    const text = formatAmount(1500, "LKR");
    expect(text).toMatch(/1,?500/);
    expect(text).not.toBe("LKR 1500.00");
  });

  test("a code the locale refuses gives the code and two decimals", () => {
    expect(formatAmount(1500, "XX")).toBe("XX 1500.00");
  });
});

describe("formatDate", () => {
  // Far east and far west of UTC: a date read as UTC midnight would move a day.
  test.each(["Pacific/Kiritimati", "Pacific/Pago_Pago"])("2024-03-01 is 1 March 2024 in %s", (zone) => {
    process.env.TZ = zone;
    const text = formatDate("2024-03-01");
    expect(text).toMatch(/Mar/);
    expect(text).toMatch(/\b1\b/);
    expect(text).toMatch(/2024/);
    expect(text).not.toMatch(/Feb|29|\b2\b/);
  });

  test.each([
    ["", "—"],
    [null, "—"],
    ["not a date", "not a date"],
    ["2024-02-31", "2024-02-31"],
  ])("%j shows as %j", (input, expected) => {
    expect(formatDate(input)).toBe(expected);
  });
});

test("monthStartText on 17 March 2024 is 2024-03-01", () => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2024, 2, 17, 15, 30));
  expect(monthStartText()).toBe("2024-03-01");
});
