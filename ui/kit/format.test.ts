import { afterEach, describe, expect, test, vi } from "vitest";
import { monthStartText } from "./dates";
import { formatAmount, formatDate, formatDateTime, formatTime, initials, unbroken } from "./format";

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

describe("shared formatters", () => {
  // A fresh copy of the module, so that what earlier tests built is not counted.
  const freshFormat = async () => {
    vi.resetModules();
    return import("./format");
  };

  test("formatting a long list builds each formatter once", async () => {
    const format = await freshFormat();
    const dateFormats = vi.spyOn(Intl, "DateTimeFormat");
    const numberFormats = vi.spyOn(Intl, "NumberFormat");
    try {
      for (let day = 1; day <= 28; day++) {
        for (let hour = 0; hour < 24; hour++) {
          const text = `2024-02-${String(day).padStart(2, "0")}T${String(hour).padStart(2, "0")}:15:00`;
          format.formatDate(text);
          format.formatTime(text);
          format.formatDateTime(text);
          format.formatDateTime("2024-02-01T10:00:00Z");
          format.formatAmount(day * hour, "LKR");
          format.formatAmount(day, "XX");
        }
      }
      // Date, time, date-time in the wall-clock and the zoned form; money, and the refused code.
      expect(dateFormats).toHaveBeenCalledTimes(4);
      expect(numberFormats).toHaveBeenCalledTimes(2);
    } finally {
      dateFormats.mockRestore();
      numberFormats.mockRestore();
    }
  });

  test.each([
    ["dates", (f: Awaited<ReturnType<typeof freshFormat>>, locale: string) => f.dateTimeFormat({ dateStyle: "long", timeZone: "UTC" }, locale).format(new Date(Date.UTC(2024, 2, 1)))],
    ["money", (f: Awaited<ReturnType<typeof freshFormat>>, locale: string) => f.numberFormat({ style: "currency", currency: "EUR" }, locale)!.format(1234.5)],
  ])("the same %s options in two locales keep a formatter each", async (_, formatIn) => {
    const format = await freshFormat();
    const english = formatIn(format, "en-GB");
    const german = formatIn(format, "de-DE");
    expect(german).not.toBe(english);
    // Asked again, each locale still gets its own.
    expect(formatIn(format, "en-GB")).toBe(english);
    expect(formatIn(format, "de-DE")).toBe(german);
  });

  // The formatters are made once, so a time written without a zone must not
  // depend on the zone the PC had when they were made.
  test.each(["Pacific/Kiritimati", "Pacific/Pago_Pago", "Europe/London"])("a scan time shows as written in %s", (zone) => {
    process.env.TZ = zone;
    expect(formatTime("2024-03-31T01:30:00")).toMatch(/01.30/);
    expect(formatDateTime("2024-03-01T23:45:00")).toMatch(/Mar.*1.*2024/);
  });

  test.each([
    ["2024-03-01T25:00:00", "2024-03-01T25:00:00"],
    ["2024-13-01", "2024-13-01"],
    ["", "—"],
  ])("%j as a time shows %j", (input, expected) => {
    expect(formatTime(input)).toBe(expected);
  });
});

describe("unbroken", () => {
  // Any white space a line may break at: every space but the no-break ones.
  const breakable = /[^\S\u00a0\u202f\u2007]/;
  test.each([
    ["a date-time", formatDateTime("2026-12-15T05:40:00")],
    ["an amount with its currency", formatAmount(1000, "LKR")],
    ["an amount with an unknown code", formatAmount(1000, "XX")],
  ])("%s keeps no place a line may break at", (_, text) => {
    expect(unbroken(text)).not.toMatch(breakable);
    expect(unbroken(text).replace(/\s/g, " ")).toBe(text.replace(/\s/g, " "));
  });
});
