import type { AccessStatus, GatewayOverview, JsonRecord } from "../kit";

// The records of this area as the back end sends them.

export type CheckInMethod = "FINGERPRINT" | "MANUAL" | "QR";

/** An "attendance:punch" payload, or the answer of a desk check-in. */
export interface Punch {
  kind: "CHECKED_IN" | "DUPLICATE" | "STAFF" | "UNKNOWN_USER";
  scannedAt: string;
  method: CheckInMethod;
  deviceUserId: string | null;
  memberId: string | null;
  memberName: string | null;
  memberCode: string | null;
  accessStatus: AccessStatus | null;
  planEnd: string | null;
  staffUserId: string | null;
  staffName: string | null;
}

export interface DeviceRow {
  id: string;
  serialNumber: string;
  name: string;
  lastSeenAt: string | null;
  lastIp: string | null;
  /** Accepted and bound to its address (lastIp). */
  accepted: boolean;
  /** Where it waits for acceptance: a new terminal, or an accepted one heard from another address. */
  waitingIp: string | null;
}

export interface Overview extends GatewayOverview {
  lanAddress: string | null;
  devices: DeviceRow[];
  pendingCommands: number;
  enrolledMembers: number;
}

export interface UnknownPunchRow {
  deviceUserId: string;
  punches: number;
  lastScannedAt: string;
}

export type CommandStatus = "PENDING" | "SENT" | "COMPLETED" | "FAILED" | "CANCELLED";

export interface DeviceCommandRow {
  id: number;
  deviceSerial: string | null;
  deviceUserId: string;
  memberName: string | null;
  commandType: string;
  status: CommandStatus;
  attempts: number;
  returnCode: string | null;
  createdAt: string;
  completedAt: string | null;
}

/** The "device:command" payload. */
export interface CommandOutcome {
  deviceUserId: string;
  id: number;
  ok: boolean;
  returnCode: string;
  type: string;
}

export interface MemberHit extends JsonRecord {
  id: string;
  fullName: string;
  memberCode: string;
  phone?: string | null;
  deviceUserId?: string | null;
  planName?: string | null;
}
