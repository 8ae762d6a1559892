// Calendar dates as the back end stores them: local "YYYY-MM-DD".

import { dateToText as dateText } from "./calendar";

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
