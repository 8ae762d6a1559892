// Calendar dates as the back end stores them: local "YYYY-MM-DD".

const pad = (value: number) => String(value).padStart(2, "0");

function dateText(date: Date): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export function todayText(): string {
  return dateText(new Date());
}

/** The local date `days` days from today; negative goes back. */
export function daysFromTodayText(days: number): string {
  const now = new Date();
  return dateText(new Date(now.getFullYear(), now.getMonth(), now.getDate() + days));
}

export function monthStartText(): string {
  return `${todayText().slice(0, 8)}01`;
}
