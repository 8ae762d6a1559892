// The geometry of the check-in chart, in the units of its 640 × 200 view box.

import { dateTimeFormat } from "../../kit/format";
import type { DayCount } from "./types";

export const VIEW_WIDTH = 640;
export const VIEW_HEIGHT = 200;
const LEFT = 28;
const RIGHT = 632;
const TOP = 10;
const PLOT_HEIGHT = 164;
export const BASELINE = TOP + PLOT_HEIGHT;
export const LABEL_Y = 194;
/** Up to this many points every point gets a dot and a weekday label. */
const FEW_POINTS = 10;
const LABEL_COUNT = 7;

export interface ChartPoint {
  x: number;
  y: number;
  day: DayCount;
}

export interface GridLine {
  value: number;
  y: number;
}

export interface TrendGeometry {
  points: ChartPoint[];
  grid: GridLine[];
  /** The smooth line through the points. */
  line: string;
  /** The line closed down to the baseline. */
  area: string;
  showDots: boolean;
  /** Indexes of the points that carry a day label. */
  labelled: number[];
  total: number;
}

/** Four equal whole-number steps that reach at least the largest count and at least 4. */
export function chartScale(counts: readonly number[]): { step: number; maximum: number } {
  const top = Math.max(4, ...counts);
  const step = Math.ceil(top / 4);
  return { step, maximum: step * 4 };
}

const round = (value: number) => Math.round(value * 100) / 100;

function curve(points: readonly ChartPoint[]): string {
  if (points.length === 0) return "";
  const at = (i: number) => points[Math.min(points.length - 1, Math.max(0, i))];
  // Control points never dip below the zero line.
  const clamp = (y: number) => Math.min(BASELINE, y);
  let path = `M${round(points[0].x)} ${round(points[0].y)}`;
  for (let p = 0; p < points.length - 1; p++) {
    const [before, from, to, after] = [at(p - 1), at(p), at(p + 1), at(p + 2)];
    const c1x = from.x + (to.x - before.x) / 6;
    const c1y = clamp(from.y + (to.y - before.y) / 6);
    const c2x = to.x - (after.x - from.x) / 6;
    const c2y = clamp(to.y - (after.y - from.y) / 6);
    path += ` C${round(c1x)} ${round(c1y)} ${round(c2x)} ${round(c2y)} ${round(to.x)} ${round(to.y)}`;
  }
  return path;
}

function labelIndexes(n: number): number[] {
  if (n <= FEW_POINTS) return Array.from({ length: n }, (_, i) => i);
  const every = Math.ceil(n / LABEL_COUNT);
  const picked: number[] = [];
  for (let i = 0; i < n; i += every) picked.push(i);
  if (picked[picked.length - 1] !== n - 1) picked.push(n - 1);
  return picked;
}

export function trendGeometry(days: readonly DayCount[]): TrendGeometry {
  const counts = days.map((day) => day.count);
  const { step, maximum } = chartScale(counts);
  const yOf = (value: number) => TOP + (1 - value / maximum) * PLOT_HEIGHT;
  const spacing = (RIGHT - LEFT) / Math.max(1, days.length - 1);
  const points = days.map((day, i) => ({ x: LEFT + i * spacing, y: yOf(day.count), day }));
  const line = curve(points);
  const last = points[points.length - 1];
  const area = last
    ? `${line} L${round(last.x)} ${BASELINE} L${round(points[0].x)} ${BASELINE} Z`
    : "";
  return {
    points,
    grid: [0, 1, 2, 3, 4].map((k) => ({ value: k * step, y: yOf(k * step) })),
    line,
    area,
    showDots: days.length <= FEW_POINTS,
    labelled: labelIndexes(days.length),
    total: counts.reduce((sum, count) => sum + count, 0),
  };
}

/** A "YYYY-MM-DD" day as that day's local midnight. */
function localMidnight(date: string): Date {
  const [year, month, day] = date.split("-").map(Number);
  return new Date(year, month - 1, day);
}

/** A short weekday for a week's points, the day and short month for a month's. */
export function dayLabel(date: string, manyPoints: boolean): string {
  const options: Intl.DateTimeFormatOptions = manyPoints ? { day: "numeric", month: "short" } : { weekday: "short" };
  return dateTimeFormat(options).format(localMidnight(date));
}

export const GRID_LEFT = LEFT;
export const GRID_RIGHT = RIGHT;
