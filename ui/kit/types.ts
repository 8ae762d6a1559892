// Names for parts of the link's records (the records themselves are printed
// from the back end's declarations, see link.ts).

import type { ArgsOf, AttendanceRow, EventName, GatewayStatus, SessionUser } from "./link";

export type Role = SessionUser["role"];

export type StartupStage = ArgsOf<"startup_report">["stage"];

export type BackendEvent = EventName;

/** A JSON object whose keys the screen that reads it knows. */
export type JsonRecord = Record<string, unknown>;

export type GatewayState = GatewayStatus["state"];

export type AccessStatus = AttendanceRow["accessStatus"];
