import { invoke } from "./shell";
import type {
  AppStatus,
  AttendanceRow,
  DashboardSummary,
  EnrollResult,
  GatewayOverview,
  GymSettings,
  JsonRecord,
  PunchEvent,
  StartupStage,
} from "./types";

// Keys whose value is undefined are left out, so the back end sees them as
// absent rather than as null.
function send<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const present: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined) present[key] = value;
  }
  return invoke<T>(command, present);
}

type Rows = JsonRecord[];

/** One method per back-end command; each rejects with the command's text. */
export const api = {
  startupReport: (stage: StartupStage) => send<null>("startup_report", { stage }),
  appStatus: () => send<AppStatus>("app_status"),
  completeSetup: (input: JsonRecord) => send<unknown>("complete_setup", { input }),
  getSettings: () => send<GymSettings>("get_settings"),
  updateSettings: (input: GymSettings) => send<unknown>("update_settings", { input }),
  localEmailLogin: (email: string, password: string) =>
    send<boolean>("local_email_login", { email, password }),
  logout: () => send<null>("logout"),
  listUsers: () => send<Rows>("list_users"),
  createUser: (input: JsonRecord) => send<unknown>("create_user", { input }),
  updateUser: (input: JsonRecord) => send<unknown>("update_user", { input }),
  listMembers: (search?: string, status?: string, plan?: string) =>
    send<Rows>("list_members", { search, status, plan }),
  getMember: (id: string) => send<JsonRecord>("get_member", { id }),
  saveMember: (input: JsonRecord) => send<string>("save_member", { input }),
  setMemberStatus: (id: string, status: string) => send<null>("set_member_status", { id, status }),
  listPackages: (includeInactive: boolean = false) => send<Rows>("list_packages", { includeInactive }),
  savePackage: (input: JsonRecord) => send<JsonRecord>("save_package", { input }),
  listPayments: (status?: string, from?: string, to?: string) => send<Rows>("list_payments", { status, from, to }),
  assignPackage: (input: JsonRecord) => send<JsonRecord>("assign_package", { input }),
  addCharge: (input: JsonRecord) => send<JsonRecord>("add_charge", { input }),
  markPaid: (id: string, method: string, reference?: string) =>
    send<string>("mark_payment_paid", { id, method, reference }),
  voidPayment: (id: string, reason: string) => send<null>("void_payment", { id, reason }),
  cancelSubscription: (id: string, reason: string) => send<null>("cancel_subscription", { id, reason }),
  getReceiptDesign: () => send<JsonRecord>("get_receipt_design"),
  saveReceiptDesign: (design: JsonRecord) => send<JsonRecord>("save_receipt_design", { design }),
  getReceipt: (paymentId: string) => send<JsonRecord>("get_receipt", { paymentId }),
  verifyReceipt: (code: string) => send<JsonRecord>("verify_receipt", { code }),
  manualCheckIn: (memberId: string) => send<PunchEvent>("manual_check_in", { memberId }),
  qrCheckIn: (code: string) => send<PunchEvent>("qr_check_in", { code }),
  setMemberPhoto: (id: string, photo: string | null) => send<null>("set_member_photo", { id, photo }),
  reissueMemberCard: (id: string) => send<unknown>("reissue_member_card", { id }),
  listAttendance: (from?: string, to?: string, memberId?: string) =>
    send<AttendanceRow[]>("list_attendance", { from, to, memberId }),
  unknownPunches: () => send<Rows>("unknown_punches"),
  gatewayOverview: () => send<GatewayOverview>("gateway_overview"),
  restartGateway: () => send<null>("restart_gateway"),
  renameDevice: (id: string, name: string) => send<null>("rename_device", { id, name }),
  acceptDevice: (id: string, address: string) => send<null>("accept_device", { id, address }),
  enrollFingerprint: (memberId: string, deviceSerial?: string) =>
    send<EnrollResult>("enroll_fingerprint", { memberId, deviceSerial }),
  linkDeviceUser: (memberId: string, deviceUserId: string) =>
    send<number>("link_device_user", { memberId, deviceUserId }),
  removeFingerprint: (memberId: string, deleteFromDevice: boolean) =>
    send<null>("remove_fingerprint", { memberId, deleteFromDevice }),
  listDeviceCommands: () => send<Rows>("list_device_commands"),
  cancelDeviceCommand: (id: number) => send<null>("cancel_device_command", { id }),
  createBackup: (path: string) => send<JsonRecord>("create_backup", { path }),
  listAutoBackups: () => send<Rows>("list_auto_backups"),
  restoreBackup: (path: string, ownerPassword?: string) => send<unknown>("restore_backup", { path, ownerPassword }),
  exportData: (path: string) => send<JsonRecord>("export_data", { path }),
  dashboard: () => send<DashboardSummary>("dashboard_summary"),
  getOpeningHours: () => send<Rows>("get_opening_hours"),
  saveOpeningHours: (days: JsonRecord[]) => send<null>("save_opening_hours", { days }),
  listAudit: (limit: number = 300) => send<Rows>("list_audit_log", { limit }),
  enrollStaffFingerprint: (userId: string, deviceSerial?: string) =>
    send<EnrollResult>("enroll_staff_fingerprint", { userId, deviceSerial }),
  linkStaffDeviceUser: (userId: string, deviceUserId: string) =>
    send<number>("link_staff_device_user", { userId, deviceUserId }),
  removeStaffFingerprint: (userId: string, deleteFromDevice: boolean) =>
    send<null>("remove_staff_fingerprint", { userId, deleteFromDevice }),
  staffAttendanceMonth: (month: string) => send<Rows>("staff_attendance_month", { month }),
  saveAttendanceCorrection: (input: JsonRecord) => send<null>("save_attendance_correction", { input }),
  deleteAttendanceCorrection: (id: string) => send<null>("delete_attendance_correction", { id }),
  listSalaryConfigs: () => send<Rows>("list_salary_configs"),
  saveSalaryConfig: (userId: string, config: JsonRecord) => send<null>("save_salary_config", { userId, config }),
  getMonthRules: (period: string) => send<JsonRecord>("get_payroll_month_rules", { period }),
  saveMonthRules: (period: string, enableBonuses: boolean, bonusMultiplier: number) =>
    send<null>("save_payroll_month_rules", { period, enableBonuses, bonusMultiplier }),
  listPayrollRuns: () => send<Rows>("list_payroll_runs"),
  getPayrollRun: (id: string) => send<JsonRecord>("get_payroll_run", { id }),
  createPayrollRun: (period: string) => send<JsonRecord>("create_payroll_run", { period }),
  recalculatePayrollRun: (id: string) => send<JsonRecord>("recalculate_payroll_run", { id }),
  updatePayslip: (id: string, bonusCents: number, deductionCents: number, notes?: string) =>
    send<null>("update_payslip", { id, bonusCents, deductionCents, notes }),
  approvePayrollRun: (id: string) => send<null>("approve_payroll_run", { id }),
  markPayrollPaid: (id: string, method: string) => send<null>("mark_payroll_paid", { id, method }),
  voidPayrollRun: (id: string, reason: string) => send<null>("void_payroll_run", { id, reason }),
};

export type Api = typeof api;
