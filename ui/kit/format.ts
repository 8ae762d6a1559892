// Money, dates and times in the PC's locale. None of these fail: what cannot
// be read is shown as it came.

const EMPTY = "—";

/** The first characters of the first two words, upper-cased; "?" for no name. */
export function initials(name: string | null | undefined): string {
  const words = (name ?? "").trim().split(/\s+/).filter(Boolean).slice(0, 2);
  const letters = words.map((word) => Array.from(word)[0]).join("");
  return letters ? letters.toUpperCase() : "?";
}

export function formatAmount(amount: number, currency: string): string {
  try {
    return new Intl.NumberFormat(undefined, { style: "currency", currency, maximumFractionDigits: 2 }).format(amount);
  } catch {
    return `${currency} ${amount.toFixed(2)}`;
  }
}

const DATE_ONLY = /^(\d{4})-(\d{2})-(\d{2})$/;

// A bare date is that day's local midnight, not UTC midnight, so it shows as
// the same day in every time zone.
function readTime(text: string): Date | null {
  const dateOnly = DATE_ONLY.exec(text);
  if (dateOnly) {
    const [year, month, day] = dateOnly.slice(1).map(Number);
    const date = new Date(year, month - 1, day);
    const sameDay = date.getFullYear() === year && date.getMonth() === month - 1 && date.getDate() === day;
    return sameDay ? date : null;
  }
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? null : date;
}

function formatWith(text: string | null | undefined, options: Intl.DateTimeFormatOptions): string {
  if (!text) return EMPTY;
  const date = readTime(text);
  return date ? new Intl.DateTimeFormat(undefined, options).format(date) : text;
}

export const formatDateTime = (text: string | null | undefined) =>
  formatWith(text, { dateStyle: "medium", timeStyle: "short" });

export const formatTime = (text: string | null | undefined) => formatWith(text, { hour: "2-digit", minute: "2-digit" });

export const formatDate = (text: string | null | undefined) => formatWith(text, { dateStyle: "medium" });
