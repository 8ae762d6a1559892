import type { AuditEntry, BadgeTone } from "../../kit";

export const AUDIT_ACTION_LABELS: Record<string, string> = {
  LOGIN: "Signed in",
  CREATE: "Created",
  UPDATE: "Updated",
  CHANGE_STATUS: "Changed status",
  CHANGE_ROLE: "Changed role",
  RESET_PASSWORD: "Reset password",
  ASSIGN_PACKAGE: "Sold a plan",
  MARK_PAID: "Took a payment",
  VOID: "Voided",
  CANCEL: "Cancelled a plan",
  MANUAL_CHECK_IN: "Manual check-in",
  ENROLL_FINGERPRINT: "Started fingerprint enrolment",
  LINK_FINGERPRINT: "Linked a machine user",
  REMOVE_FINGERPRINT: "Removed a fingerprint",
  RENAME: "Renamed",
  ACCEPT: "Accepted",
  DISMISS: "Dismissed",
  BACKUP: "Made a backup",
  RESTORE: "Restored a backup",
  EXPORT: "Exported data",
  SETUP_COMPLETE: "Finished setup",
  SAVE_SALARY: "Saved a salary",
  SAVE_MONTH_RULES: "Set month bonus rules",
  CORRECT_STAFF_DAY: "Corrected a staff day",
  DELETE_STAFF_CORRECTION: "Undid a staff-day correction",
  RECALCULATE: "Recalculated payroll",
  APPROVE: "Approved payroll",
};

export const AUDIT_ACTION_TONES: Record<string, BadgeTone> = {
  CORRECT_STAFF_DAY: "warning",
  VOID: "danger",
  CANCEL: "danger",
  RESTORE: "warning",
  REMOVE_FINGERPRINT: "warning",
  CHANGE_ROLE: "info",
  RESET_PASSWORD: "info",
};

export const AUDIT_ENTITY_LABELS: Record<string, string> = {
  member: "member",
  user: "staff account",
  payment: "payment",
  member_subscription: "plan",
  membership_package: "package",
  attendance: "attendance",
  device: "fingerprint machine",
  database: "data",
  settings: "settings",
  tenant: "gym",
  payroll_run: "pay run",
  payslip: "payslip",
  payroll_month: "payroll month",
  staff_attendance: "staff attendance",
};

const spaced = (code: string) => code.replaceAll("_", " ");

/** An action's label; an unknown action reads as its code in lower case. */
export const actionLabel = (action: string) => AUDIT_ACTION_LABELS[action] ?? spaced(action).toLowerCase();

export const actionTone = (action: string): BadgeTone => AUDIT_ACTION_TONES[action] ?? "neutral";

export const entityLabel = (entity: string) => AUDIT_ENTITY_LABELS[entity] ?? spaced(entity);

export type { AuditEntry };

/**
 * The entries whose actor, action (code or label), entity code or details
 * hold the search, case-insensitively; all of them for an empty search.
 */
export function filterAudit(entries: readonly AuditEntry[], search: string): readonly AuditEntry[] {
  const needle = search.trim().toLowerCase();
  if (!needle) return entries;
  return entries.filter((entry) =>
    [entry.userName, entry.action, actionLabel(entry.action), entry.entity, entry.details].some((text) =>
      text?.toLowerCase().includes(needle),
    ),
  );
}
