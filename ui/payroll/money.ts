// Payroll amounts are whole cents from the back end to the screen; these turn
// them into text and back without passing through fractional numbers.

import { dateTimeFormat, formatTime, numberFormat } from "../kit";

const MONEY_TEXT = /^(\d+)(?:\.(\d{0,2}))?$/;
const LARGEST = BigInt(Number.MAX_SAFE_INTEGER);

/** Cents of a typed amount; commas and spaces are dropped, no sign is allowed. */
export function parseMoneyToCents(text: string): number | null {
  const match = MONEY_TEXT.exec(text.replace(/[,\s]/g, ""));
  if (!match) return null;
  const cents = BigInt(match[1]) * 100n + BigInt((match[2] ?? "").padEnd(2, "0"));
  return cents > LARGEST ? null : Number(cents);
}

const twoDigits = (value: number) => String(value).padStart(2, "0");

/** An amount as the owner edits it: no grouping, two decimals. */
export function centsToInput(cents: number): string {
  const whole = Math.abs(cents);
  return `${cents < 0 ? "-" : ""}${Math.floor(whole / 100)}.${twoDigits(whole % 100)}`;
}

function decimalSeparator(): string {
  return new Intl.NumberFormat().formatToParts(1.5).find((part) => part.type === "decimal")?.value ?? ".";
}

/** "LKR 1,000.00" in the PC's locale; a negative amount leads with "−". */
export function formatMoney(cents: number, currency: string): string {
  const whole = Math.abs(cents);
  const units = numberFormat({ maximumFractionDigits: 0 })!.format(Math.floor(whole / 100));
  return `${cents < 0 ? "\u2212" : ""}${currency} ${units}${decimalSeparator()}${twoDigits(whole % 100)}`;
}

/** "8 h 5 m", "8 h" or "45 m". */
export function formatMinutes(minutes: number): string {
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  if (hours === 0) return `${rest} m`;
  if (rest === 0) return `${hours} h`;
  return `${hours} h ${rest} m`;
}

const keyOf = (date: Date) => `${date.getFullYear()}-${twoDigits(date.getMonth() + 1)}`;

function firstDay(month: string): Date {
  const [year, number] = month.split("-").map(Number);
  return new Date(year, number - 1, 1);
}

/** "May 2024" in the PC's locale. */
export function formatMonth(month: string): string {
  return dateTimeFormat({ month: "long", year: "numeric" }).format(firstDay(month));
}

/** The key n months after `month`; n may be negative. */
export function addMonths(month: string, n: number): string {
  const date = firstDay(month);
  return keyOf(new Date(date.getFullYear(), date.getMonth() + n, 1));
}

/** The key of the PC's current month moved by `offset` months. */
export function monthKey(offset = 0): string {
  const now = new Date();
  return keyOf(new Date(now.getFullYear(), now.getMonth() + offset, 1));
}

/** A day's "HH:MM" as the PC's locale shows a time. */
export function formatDayTime(workDate: string, time: string): string {
  return formatTime(`${workDate}T${time}:00`);
}
