// The overview's records as the back end sends them (declared by the back
// end, printed into the kit's link types).

export type { DayCount, OpeningDay, DashboardSummary as Summary } from "../../kit";
