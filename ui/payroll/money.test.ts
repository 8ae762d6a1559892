import { afterEach, describe, expect, test, vi } from "vitest";
import { addMonths, centsToInput, formatMinutes, formatMoney, formatMonth, monthKey, parseMoneyToCents } from "./money";

afterEach(() => vi.useRealTimers());

describe("parseMoneyToCents", () => {
  test.each([
    ["2.5", 250],
    ["3.", 300],
    ["0,5", 500],
    ["1 0", 1000],
    ["2,500.5", 250050],
    ["  45000.50 ", 4500050],
    ["0", 0],
    ["007.05", 705],
    ["90071992547409.91", 9007199254740991],
    ["", null],
    [".5", null],
    ["-5", null],
    ["+5", null],
    ["\u22125", null],
    ["4.555", null],
    ["12.345", null],
    ["1.2.3", null],
    ["1e3", null],
    ["abc", null],
    ["90071992547409.92", null],
    ["99999999999999999999", null],
  ])("%j gives %j", (text, cents) => {
    expect(parseMoneyToCents(text)).toBe(cents);
  });
});

describe("centsToInput", () => {
  test.each([
    [250, "2.50"],
    [-150, "-1.50"],
    [0, "0.00"],
    [5, "0.05"],
    [123456789, "1234567.89"],
  ])("%d gives %s", (cents, text) => {
    expect(centsToInput(cents)).toBe(text);
  });

  test("what it writes reads back as the same cents", () => {
    for (const cents of [0, 7, 99, 100, 250050, 9007199254740991]) expect(parseMoneyToCents(centsToInput(cents))).toBe(cents);
  });
});

describe("formatMoney (English locale)", () => {
  test.each([
    [100000, "LKR 1,000.00"],
    [-150, "\u2212LKR 1.50"],
    [5, "LKR 0.05"],
    [0, "LKR 0.00"],
    [123456789012, "LKR 1,234,567,890.12"],
  ])("%d cents give %s", (cents, text) => {
    expect(formatMoney(cents, "LKR")).toBe(text);
  });

  test("the code is written as given, also one the locale does not know", () => {
    expect(formatMoney(250, "XX")).toBe("XX 2.50");
  });
});

describe("formatMinutes", () => {
  test.each([
    [0, "0 m"],
    [45, "45 m"],
    [60, "1 h"],
    [480, "8 h"],
    [485, "8 h 5 m"],
    [450, "7 h 30 m"],
    [1620, "27 h"],
  ])("%d gives %s", (minutes, text) => {
    expect(formatMinutes(minutes)).toBe(text);
  });
});

describe("months", () => {
  test.each([
    ["2024-05", 1, "2024-06"],
    ["2024-12", 1, "2025-01"],
    ["2024-01", -1, "2023-12"],
    ["2024-03", -14, "2023-01"],
    ["2024-05", 0, "2024-05"],
  ])("%s moved by %d is %s", (month, n, expected) => {
    expect(addMonths(month, n)).toBe(expected);
  });

  test("the current month comes from the PC's clock, moved by an offset across years", () => {
    vi.useFakeTimers({ now: new Date(2025, 0, 31, 23, 30) });
    expect(monthKey()).toBe("2025-01");
    expect(monthKey(-1)).toBe("2024-12");
    expect(monthKey(-11)).toBe("2024-02");
  });

  test("a month reads as its long name and year", () => {
    expect(formatMonth("2024-05")).toBe("May 2024");
  });
});
