import type { AttendanceRow } from "../../kit";
import type { DayCount, Summary } from "./types";

/** `n` consecutive days ending 2025-03-31 (a Monday), each with its count. */
export function days(counts: readonly number[]): DayCount[] {
  return counts.map((count, i) => {
    const date = new Date(2025, 2, 31 - (counts.length - 1 - i));
    const pad = (v: number) => String(v).padStart(2, "0");
    return { date: `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`, count };
  });
}

export function checkIn(n: number, over: Partial<AttendanceRow> = {}): AttendanceRow {
  return {
    id: `a-${n}`,
    memberId: `m-${n}`,
    memberName: `Member ${n}`,
    memberCode: `M-${n}`,
    scannedAt: `2025-03-31T${String(6 + n).padStart(2, "0")}:05:00`,
    method: "FINGERPRINT",
    accessStatus: "OK",
    deviceSerial: "ABC123",
    ...over,
  };
}

/** A quiet day at a small gym; tests change what they look at. */
export function summary(over: Partial<Summary> = {}): Summary {
  return {
    totalMembers: 40,
    membersWithPlan: 30,
    expiringSoon: 3,
    expired: 2,
    checkInsToday: 2,
    pendingAmount: 15000,
    pendingCount: 3,
    collectedToday: 5000,
    collectedMonth: 120000,
    currency: "LKR",
    recent: [checkIn(2), checkIn(1)],
    last7Days: days([3, 5, 0, 2, 4, 6, 2]),
    last30Days: days(Array.from({ length: 30 }, (_, i) => i % 5)),
    unknownPunchesToday: 1,
    todayHours: { day: 1, open: "06:00", close: "22:00", closed: false },
    updateDidNotStart: null,
    ...over,
  };
}
