// Calendar arithmetic on local "YYYY-MM-DD" texts, for the pickers.

const pad = (value: number) => String(value).padStart(2, "0");

export function dateToText(date: Date): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** The local midnight of a "YYYY-MM-DD" text, or null when it is no date. */
export function textToDate(text: string | null | undefined): Date | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text ?? "");
  if (!match) return null;
  const [year, month, day] = match.slice(1).map(Number);
  const date = new Date(year, month - 1, day);
  return date.getFullYear() === year && date.getMonth() === month - 1 && date.getDate() === day ? date : null;
}

export function addDays(text: string, days: number): string {
  const date = textToDate(text)!;
  return dateToText(new Date(date.getFullYear(), date.getMonth(), date.getDate() + days));
}

const daysInMonth = (year: number, month: number) => new Date(year, month + 1, 0).getDate();

/** The same day in another month, reduced to that month's last day when needed. */
export function withMonth(text: string, year: number, month: number): string {
  const date = textToDate(text)!;
  const normal = new Date(year, month, 1);
  const day = Math.min(date.getDate(), daysInMonth(normal.getFullYear(), normal.getMonth()));
  return dateToText(new Date(normal.getFullYear(), normal.getMonth(), day));
}

export function addMonths(text: string, months: number): string {
  const date = textToDate(text)!;
  return withMonth(text, date.getFullYear(), date.getMonth() + months);
}

export function firstOfMonth(text: string, months = 0): string {
  const date = textToDate(text)!;
  return dateToText(new Date(date.getFullYear(), date.getMonth() + months, 1));
}

/** Six weeks of days from the Sunday on or before the first of the month of `text`. */
export function monthGrid(text: string): string[] {
  const first = textToDate(firstOfMonth(text))!;
  const start = new Date(first.getFullYear(), first.getMonth(), 1 - first.getDay());
  return Array.from({ length: 42 }, (_, index) =>
    dateToText(new Date(start.getFullYear(), start.getMonth(), start.getDate() + index)),
  );
}

/** Texts compare as dates because every part is zero-padded. */
export function outOfRange(text: string, earliest?: string, latest?: string): boolean {
  return (!!earliest && text < earliest) || (!!latest && text > latest);
}
