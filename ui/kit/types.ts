// Records that pass between the pages and the back end. The shell reads the
// precise ones; the others are refined by the screens that read them.

export type Role = "OWNER" | "MANAGER" | "FRONT_DESK" | "TRAINER";

export type StartupStage = "DATABASE" | "BACKUP" | "GATEWAY" | "WORKSPACE" | "INTERFACE";

export type BackendEvent = "attendance:punch" | "device:command" | "device:seen";

/** A JSON object whose keys the screen that reads it knows. */
export type JsonRecord = Record<string, unknown>;

export interface SessionUser {
  id: string;
  fullName: string;
  username: string;
  role: Role;
}

export interface AppStatus {
  setupComplete: boolean;
  user: SessionUser | null;
  gymName: string | null;
  version: string;
}

export interface GymSettings {
  gymName: string;
  ownerName: string | null;
  email: string | null;
  phone: string | null;
  address: string | null;
  currency: string;
  branchName: string;
  timezone: string;
  gatewayPort: number;
  duplicateWindowMinutes: number;
  allowManualCheckin: boolean;
}

export type GatewayState = "RUNNING" | "WAITING" | "ERROR" | "STOPPED";

export interface GatewayOverview extends JsonRecord {
  status: { state: GatewayState; port: number | null; message: string; startedAt: string | null };
}

export type AccessStatus = "OK" | "NO_ACTIVE_PLAN" | "MEMBER_SUSPENDED" | "MEMBER_INACTIVE";

export interface PunchEvent extends JsonRecord {
  kind: "CHECKED_IN" | "STAFF" | "UNKNOWN_USER" | "DUPLICATE";
  memberName: string | null;
  accessStatus: AccessStatus | null;
  staffName: string | null;
  deviceUserId: string | null;
}

export interface EnrollResult {
  deviceUserId: string;
  deviceSerial: string | null;
}

export interface AttendanceRow {
  id: string;
  memberId: string;
  memberName: string;
  memberCode: string;
  scannedAt: string;
  method: "FINGERPRINT" | "MANUAL" | "QR";
  accessStatus: AccessStatus;
  deviceSerial: string | null;
}

export interface DashboardSummary extends JsonRecord {
  checkInsToday: number;
  unknownPunchesToday: number;
  pendingCount: number;
  pendingAmount: number;
  currency: string;
  expiringSoon: number;
}
