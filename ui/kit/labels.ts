import type { Role } from "./types";

export type Tone = "neutral" | "success" | "warning" | "danger" | "info";

export const roleLabels: Record<Role, string> = {
  OWNER: "Owner",
  MANAGER: "Manager",
  FRONT_DESK: "Front desk",
  TRAINER: "Trainer",
};

export type PlanState = "NONE" | "EXPIRED" | "EXPIRING" | "ACTIVE";

export const planStateLabels: Record<PlanState, string> = {
  NONE: "No plan",
  EXPIRED: "Expired",
  EXPIRING: "Expiring soon",
  ACTIVE: "Active",
};

export const planStateTones: Record<PlanState, Tone> = {
  NONE: "neutral",
  EXPIRED: "danger",
  EXPIRING: "warning",
  ACTIVE: "success",
};

export const accessLabels: Record<string, string> = {
  OK: "Allowed",
  NO_ACTIVE_PLAN: "No active plan",
  MEMBER_SUSPENDED: "Suspended",
  MEMBER_INACTIVE: "Inactive",
};

export const methodLabels: Record<string, string> = {
  CASH: "Cash",
  CARD: "Card",
  BANK_TRANSFER: "Bank transfer",
  OTHER: "Other",
  FINGERPRINT: "Fingerprint",
  MANUAL: "Manual",
  QR: "QR card",
};
