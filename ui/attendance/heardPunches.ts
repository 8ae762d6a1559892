import type { AttendanceRow } from "../kit";

interface HeardRow {
  /** How many punches had been heard before this one. */
  order: number;
  row: AttendanceRow;
}

const newestFirst = (a: HeardRow, b: HeardRow) =>
  a.row.scannedAt < b.row.scannedAt ? 1 : a.row.scannedAt > b.row.scannedAt ? -1 : 0;

/** Two lists newest first made one; of rows scanned at the same time, those of `kept` come first. */
function mergeNewestFirst(kept: HeardRow[], added: HeardRow[], cap: number): HeardRow[] {
  const merged: HeardRow[] = [];
  let k = 0;
  let a = 0;
  while (merged.length < cap && (k < kept.length || a < added.length)) {
    const takeAdded = k === kept.length || (a < added.length && newestFirst(kept[k], added[a]) > 0);
    merged.push(takeAdded ? added[a++] : kept[k++]);
  }
  return merged;
}

/**
 * The members' punches heard since the last load, by day, each day newest
 * first and no longer than the list they go into: a row past the newest
 * `cap` of its day is never drawn before a load brings it stored. A backlog
 * brings tens of thousands in batches of a step's lines; each batch costs its
 * own sort and one pass over at most `cap` rows, however many came before.
 */
export class HeardPunches {
  private readonly days = new Map<string, HeardRow[]>();
  private waiting: HeardRow[] = [];
  private count = 0;

  constructor(private readonly cap: number) {}

  /** How many punches have been heard, rows or not. */
  get heard(): number {
    return this.count;
  }

  /** A punch heard; `row` when it stored a member's check-in. */
  hear(row: AttendanceRow | null): void {
    if (row) this.waiting.push({ order: this.count, row });
    this.count++;
  }

  /** Forgets the punches heard before `order`: a load asked after them has them stored. */
  forgetBefore(order: number): void {
    this.fold();
    for (const [day, rows] of this.days) {
      const left = rows.filter((entry) => entry.order >= order);
      if (left.length === 0) this.days.delete(day);
      else if (left.length !== rows.length) this.days.set(day, left);
    }
  }

  /** The rows heard of `day`, newest first, at most the cap. */
  rowsOf(day: string): AttendanceRow[] {
    this.fold();
    return (this.days.get(day) ?? []).map((entry) => entry.row);
  }

  // The punches heard since the last look go into their days, a batch at a time.
  private fold(): void {
    if (this.waiting.length === 0) return;
    const byDay = new Map<string, HeardRow[]>();
    for (const entry of this.waiting) {
      const day = entry.row.scannedAt.slice(0, 10);
      const list = byDay.get(day);
      if (list) list.push(entry);
      else byDay.set(day, [entry]);
    }
    this.waiting = [];
    for (const [day, added] of byDay) {
      // Stable: punches of one moment keep the order they were heard in.
      added.sort(newestFirst);
      this.days.set(day, mergeNewestFirst(this.days.get(day) ?? [], added, this.cap));
    }
  }
}
