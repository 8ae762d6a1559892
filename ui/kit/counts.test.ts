import { expect, test } from "vitest";
import { countText, lengthText } from "./counts";

test.each([
  [0, "0 payments"],
  [1, "1 payment"],
  [2, "2 payments"],
  [11, "11 payments"],
  [21, "21 payments"],
  [101, "101 payments"],
])("%i takes its form: %s", (count, expected) => {
  expect(countText(count, "payment", "payments")).toBe(expected);
});

test.each([
  [1, "DAYS", "1 day"],
  [30, "DAYS", "30 days"],
  [1, "MONTHS", "1 month"],
  [12, "MONTHS", "12 months"],
])("a length of %i %s reads %s", (value, unit, expected) => {
  expect(lengthText(value, unit)).toBe(expected);
});
