import { describe, expect, test } from "vitest";
import type { AttendanceRow } from "../kit";
import { HeardPunches } from "./heardPunches";

const row = (name: string, scannedAt: string): AttendanceRow => ({
  id: `punch:${name}`,
  memberId: name,
  memberName: name,
  memberCode: name,
  scannedAt,
  method: "FINGERPRINT",
  accessStatus: "OK",
  deviceSerial: null,
});
const names = (rows: AttendanceRow[]) => rows.map((r) => r.memberName);
const at = (n: number) => `2025-03-04T08:${String(Math.floor(n / 60)).padStart(2, "0")}:${String(n % 60).padStart(2, "0")}`;

describe("punches heard since the last load", () => {
  test("come out newest first by day, punches of one moment in the order heard, across batches", () => {
    const heard = new HeardPunches(10);
    heard.hear(row("b", "2025-03-04T09:00:00"));
    heard.hear(row("a", "2025-03-04T08:00:00"));
    heard.hear(null);
    heard.hear(row("yesterday", "2025-03-03T23:00:00"));
    expect(names(heard.rowsOf("2025-03-04"))).toEqual(["b", "a"]);
    // A later batch, its own punches out of order and one at a moment already heard.
    heard.hear(row("c", "2025-03-04T08:00:00"));
    heard.hear(row("d", "2025-03-04T10:00:00"));
    heard.hear(row("e", "2025-03-04T08:30:00"));
    expect(names(heard.rowsOf("2025-03-04"))).toEqual(["d", "b", "e", "a", "c"]);
    expect(names(heard.rowsOf("2025-03-03"))).toEqual(["yesterday"]);
    expect(heard.heard).toBe(7);
  });

  test("a load forgets the punches heard before it asked, of every day", () => {
    const heard = new HeardPunches(10);
    heard.hear(row("a", "2025-03-04T08:00:00"));
    heard.hear(row("yesterday", "2025-03-03T23:00:00"));
    heard.hear(null);
    const asked = heard.heard;
    heard.hear(row("b", "2025-03-04T07:00:00"));
    heard.forgetBefore(asked);
    expect(names(heard.rowsOf("2025-03-04"))).toEqual(["b"]);
    expect(heard.rowsOf("2025-03-03")).toEqual([]);
  });

  // A backlog of three uploads: what is kept stays as long as the list it goes into, the newest of the day.
  test.each([
    ["oldest first", (n: number) => n],
    ["newest first", (n: number) => 14999 - n],
  ])("a backlog heard %s keeps the newest of the day, no more than the list shows", (_, order) => {
    const heard = new HeardPunches(50);
    for (let batch = 0; batch < 150; batch++) {
      for (let i = 0; i < 100; i++) {
        const n = order(batch * 100 + i);
        heard.hear(row(`p${n}`, at(n % 3600)));
      }
      expect(heard.rowsOf("2025-03-04").length).toBeLessThanOrEqual(50);
    }
    const kept = heard.rowsOf("2025-03-04");
    expect(kept).toHaveLength(50);
    expect(kept[0].scannedAt).toBe(at(3599));
    expect(kept.every((r, i) => i === 0 || kept[i - 1].scannedAt >= r.scannedAt)).toBe(true);
  });
});
