import { useMemo, useReducer, useRef, useState } from "react";
import { todayText, useLoad, useWhenQuiet } from "../kit";
import type { AttendanceRow } from "../kit";
import type { Punch } from "./types";
import { ATTENDANCE_LIST_CAP, attendanceApi } from "./api";
import { HeardPunches } from "./heardPunches";

/**
 * How long the door stays quiet before the punches heard are reloaded as
 * stored, and the longest a heard punch waits for it. A heard punch's row is
 * drawn from its event at once; the day's list (at a large gym 1.3 MB, which
 * the page takes up to a few hundred milliseconds to read and draw) reloaded
 * at each punch landed under the next one and held it back.
 */
export const RELOAD_QUIET_MS = 3000;
export const RELOAD_LONGEST_MS = 30000;

const scanOf = (row: Pick<AttendanceRow, "memberId" | "scannedAt">) => `${row.memberId}\n${row.scannedAt}`;

/** The check-in a member's punch stored, as the list shows it until a load brings the stored row. */
function rowOfPunch(punch: Punch): AttendanceRow | null {
  if (punch.kind !== "CHECKED_IN" || punch.memberId === null) return null;
  return {
    id: `punch:${scanOf({ memberId: punch.memberId, scannedAt: punch.scannedAt })}`,
    memberId: punch.memberId,
    memberName: punch.memberName ?? "",
    memberCode: punch.memberCode ?? "",
    scannedAt: punch.scannedAt,
    method: punch.method,
    accessStatus: punch.accessStatus ?? "OK",
    deviceSerial: null,
  };
}

/**
 * Two lists newest first made one, newest first, cut at the list's cap. The
 * stored rows newer than the oldest heard one are placed one by one; the
 * rest of the day follows as it stands.
 */
function mergeNewestFirst(stored: AttendanceRow[], heard: AttendanceRow[]): AttendanceRow[] {
  const head: AttendanceRow[] = [];
  let s = 0;
  for (const row of heard) {
    while (s < stored.length && stored[s].scannedAt > row.scannedAt) head.push(stored[s++]);
    head.push(row);
  }
  const merged = head.concat(stored.slice(s));
  if (merged.length > ATTENDANCE_LIST_CAP) merged.length = ATTENDANCE_LIST_CAP;
  return merged;
}

/** The scans of the stored rows (newest first) scanned at `oldest` or later. */
function storedScansSince(stored: AttendanceRow[], oldest: string): Set<string> {
  const scans = new Set<string>();
  for (const row of stored) {
    if (row.scannedAt < oldest) break;
    scans.add(scanOf(row));
  }
  return scans;
}

/**
 * Today's check-ins, newest first, as a fresh load shows them. A member's
 * punch goes into the list the moment it is heard, from the event itself,
 * and asks for a reload once the door is quiet; the reload's answer, which
 * has the stored rows, then stands alone. At a large gym the day's list
 * takes a few hundred milliseconds to load, the punch's row none.
 */
export function useTodayCheckIns() {
  const [heard] = useState(() => new HeardPunches(ATTENDANCE_LIST_CAP));
  const forgotten = useRef<object | undefined>(undefined);
  const [heardVersion, noteHeard] = useReducer((n: number) => n + 1, 0);
  // "Today" is worked out at each load, so a page left open past midnight
  // shows the new day at its next reload.
  const today = useLoad(async () => {
    const heardBefore = heard.heard;
    const day = todayText();
    const rows = await attendanceApi.listAttendance(day, day);
    return { day, rows, heardBefore };
  }, []);

  const rows = useMemo(() => {
    const loaded = today.data;
    if (!loaded) return undefined;
    // A punch heard before the load asked is in its answer.
    if (forgotten.current !== loaded) {
      heard.forgetBefore(loaded.heardBefore);
      forgotten.current = loaded;
    }
    const todays = heard.rowsOf(loaded.day);
    if (todays.length === 0) return loaded.rows;
    // Every punch costs a render of this list: a large gym's day of rows is walked only where a heard row can be.
    const stored = storedScansSince(loaded.rows, todays[todays.length - 1].scannedAt);
    const early = todays.filter((row) => !stored.has(scanOf(row)));
    return early.length === 0 ? loaded.rows : mergeNewestFirst(loaded.rows, early);
  }, [today.data, heardVersion]);
  const reloadWhenQuiet = useWhenQuiet(() => void today.reload(), RELOAD_QUIET_MS, RELOAD_LONGEST_MS);

  /** A punch from a terminal or the desk: shown at once, reloaded once the door is quiet. */
  const heardPunch = (punch: Punch) => {
    const row = rowOfPunch(punch);
    // Kept aside and drawn once per batch: a backlog brings thousands together.
    heard.hear(row);
    if (row) noteHeard();
    reloadWhenQuiet();
  };

  return { rows, reload: today.reload, heardPunch };
}
