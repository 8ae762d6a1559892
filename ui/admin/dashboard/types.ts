import type { AttendanceRow, DashboardSummary } from "../../kit";

/** Check-ins of one day, "YYYY-MM-DD". */
export interface DayCount {
  date: string;
  count: number;
}

/** One day of the weekly opening hours, "HH:MM" times. */
export interface OpeningDay {
  day: number;
  open: string;
  close: string;
  closed: boolean;
}

/** The whole answer of dashboard_summary as this screen reads it. */
export interface Summary extends DashboardSummary {
  totalMembers: number;
  membersWithPlan: number;
  expiringSoon: number;
  expired: number;
  checkInsToday: number;
  pendingAmount: number;
  pendingCount: number;
  collectedToday: number;
  collectedMonth: number;
  currency: string;
  recent: AttendanceRow[];
  last7Days: DayCount[];
  last30Days: DayCount[];
  unknownPunchesToday: number;
  todayHours: OpeningDay | null;
}
