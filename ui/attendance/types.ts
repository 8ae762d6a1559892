import type { PunchEvent, MemberRow } from "../kit";

// The records of this area as the back end sends them (declared by the back
// end, printed into the kit's link types).

export type {
  CommandOutcome,
  DeviceCommandRow,
  DeviceRow,
  GatewayOverview as Overview,
  UnknownPunchRow,
} from "../kit";

export type CheckInMethod = PunchEvent["method"];

/** An "attendance:punch" payload, or the answer of a desk check-in. */
export type Punch = PunchEvent;

export type CommandStatus = import("../kit").DeviceCommandRow["status"];

/** A member as the desk's search finds one. */
export type MemberHit = Pick<MemberRow, "id" | "fullName" | "memberCode" | "phone" | "deviceUserId" | "planName">;
