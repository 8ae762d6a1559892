// Money, dates and times in the PC's locale. None of these fail: what cannot
// be read is shown as it came.

const EMPTY = "—";

/** The first characters of the first two words, upper-cased; "?" for no name. */
export function initials(name: string | null | undefined): string {
  const words = (name ?? "").trim().split(/\s+/).filter(Boolean).slice(0, 2);
  const letters = words.map((word) => Array.from(word)[0]).join("");
  return letters ? letters.toUpperCase() : "?";
}

// Building a formatter costs far more than using one (a long list formats
// thousands of dates), so each format is made once per locale and kept.
const dateFormats = new Map<string, Intl.DateTimeFormat>();
const numberFormats = new Map<string, Intl.NumberFormat | null>();

const formatKey = (locale: string | undefined, options: object) => `${locale ?? ""}|${JSON.stringify(options)}`;

/** The shared date formatter for these options in the PC's locale (or the one given). */
export function dateTimeFormat(options: Intl.DateTimeFormatOptions, locale?: string): Intl.DateTimeFormat {
  const key = formatKey(locale, options);
  let format = dateFormats.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat(locale, options);
    dateFormats.set(key, format);
  }
  return format;
}

/** The shared number formatter for these options; null when the locale refuses them (an unknown currency). */
export function numberFormat(options: Intl.NumberFormatOptions, locale?: string): Intl.NumberFormat | null {
  const key = formatKey(locale, options);
  if (!numberFormats.has(key)) {
    let format: Intl.NumberFormat | null;
    try {
      format = new Intl.NumberFormat(locale, options);
    } catch {
      format = null;
    }
    numberFormats.set(key, format);
  }
  return numberFormats.get(key)!;
}

export function formatAmount(amount: number, currency: string): string {
  const format = numberFormat({ style: "currency", currency, maximumFractionDigits: 2 });
  return format ? format.format(amount) : `${currency} ${amount.toFixed(2)}`;
}

const WALL_CLOCK = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?)?$/;

interface ReadTime {
  date: Date;
  /** A text without a zone: its parts are the wall clock to show, held as UTC. */
  wallClock: boolean;
}

// A bare date or a time without a zone is shown as written, so it is held as
// UTC and formatted in UTC: the same day in every time zone, and the shared
// formatters never depend on the zone the PC had when they were made.
function readTime(text: string): ReadTime | null {
  const parts = WALL_CLOCK.exec(text);
  if (parts) {
    const [year, month, day, hour = 0, minute = 0, second = 0] = parts.slice(1).map((part) => Number(part ?? 0));
    const date = new Date(Date.UTC(year, month - 1, day, hour, minute, second));
    date.setUTCFullYear(year);
    const valid =
      date.getUTCMonth() === month - 1 &&
      date.getUTCDate() === day &&
      date.getUTCHours() === hour &&
      date.getUTCMinutes() === minute &&
      date.getUTCSeconds() === second;
    return valid ? { date, wallClock: true } : null;
  }
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? null : { date, wallClock: false };
}

function formatWith(text: string | null | undefined, options: Intl.DateTimeFormatOptions): string {
  if (!text) return EMPTY;
  const time = readTime(text);
  if (!time) return text;
  return dateTimeFormat(time.wallClock ? { ...options, timeZone: "UTC" } : options).format(time.date);
}

const DATE_TIME: Intl.DateTimeFormatOptions = { dateStyle: "medium", timeStyle: "short" };
const TIME: Intl.DateTimeFormatOptions = { hour: "2-digit", minute: "2-digit" };
const DATE: Intl.DateTimeFormatOptions = { dateStyle: "medium" };

export const formatDateTime = (text: string | null | undefined) => formatWith(text, DATE_TIME);

/** A date-time or an amount with its currency held on one line inside running text or a narrow cell. */
export const unbroken = (text: string) => text.replace(/ /g, "\u00a0");

export const formatTime = (text: string | null | undefined) => formatWith(text, TIME);

export const formatDate = (text: string | null | undefined) => formatWith(text, DATE);
