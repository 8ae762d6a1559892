// Names for parts of the link's records (the records themselves are printed
// from the back end's declarations, see link.ts).

import type { ArgsOf, AttendanceRow, DashboardSummary, EventName, GatewayStatus, PunchEvent, SessionUser } from "./link";

export type * from "./link.generated";

export type Role = SessionUser["role"];

export type StartupStage = ArgsOf<"startup_report">["stage"];

export type BackendEvent = EventName;

/** A JSON object whose keys the screen that reads it knows. */
export type JsonRecord = Record<string, unknown>;

export type GatewayState = GatewayStatus["state"];

export type AccessStatus = AttendanceRow["accessStatus"];

/** What the frame's notifications read of the overview's counts. */
export type SummaryCounts = Pick<
  DashboardSummary,
  "unknownPunchesToday" | "pendingCount" | "pendingAmount" | "currency" | "expiringSoon" | "updateDidNotStart"
>;

/** What the frame reads of the gateway's overview; a stopped gateway may report no port. */
export interface GatewayHealth {
  status: Omit<GatewayStatus, "port"> & { port: number | null };
}

/** What a punch's toast reads of it. */
export type PunchNotice = Pick<PunchEvent, "kind" | "memberName" | "accessStatus" | "staffName" | "deviceUserId">;
