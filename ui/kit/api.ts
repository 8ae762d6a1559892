import type {
  ArgsOf,
  ArgsParam,
  AssignPackageInput,
  ChargeInput,
  CommandName,
  CorrectionInput,
  GymSettings,
  MemberInput,
  OpeningDay,
  PackageInput,
  ReceiptDesign,
  ResultOf,
  SalaryConfigInput,
  SetupInput,
  UserInput,
  UserUpdate,
} from "./link";
import { invoke } from "./link";
import type { StartupStage } from "./types";

// Keys whose value is undefined are left out, so the back end sees them as
// absent rather than as null.
function send<K extends CommandName>(command: K, args: ArgsOf<K>): Promise<ResultOf<K>> {
  const present: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined) present[key] = value;
  }
  return invoke(command, ...([present] as ArgsParam<K>));
}

const none = {} as Record<string, never>;

/** One method per back-end command; each rejects with the command's text. */
export const api = {
  startupReport: (stage: StartupStage) => send("startup_report", { stage }),
  appStatus: () => send("app_status", none),
  completeSetup: (input: SetupInput) => send("complete_setup", { input }),
  getSettings: () => send("get_settings", none),
  updateSettings: (input: GymSettings) => send("update_settings", { input }),
  localEmailLogin: (email: string, password: string) =>
    send("local_email_login", { email, password }),
  logout: () => send("logout", none),
  listUsers: () => send("list_users", none),
  createUser: (input: UserInput) => send("create_user", { input }),
  updateUser: (input: UserUpdate) => send("update_user", { input }),
  listMembers: (search?: string, status?: string, plan?: string) =>
    send("list_members", { search, status, plan }),
  getMember: (id: string) => send("get_member", { id }),
  saveMember: (input: MemberInput) => send("save_member", { input }),
  setMemberStatus: (id: string, status: string) => send("set_member_status", { id, status }),
  listPackages: (includeInactive: boolean = false) => send("list_packages", { includeInactive }),
  savePackage: (input: PackageInput) => send("save_package", { input }),
  listPayments: (status?: string, from?: string, to?: string) => send("list_payments", { status, from, to }),
  assignPackage: (input: AssignPackageInput) => send("assign_package", { input }),
  addCharge: (input: ChargeInput) => send("add_charge", { input }),
  markPaid: (id: string, method: string, reference?: string) =>
    send("mark_payment_paid", { id, method, reference }),
  voidPayment: (id: string, reason: string) => send("void_payment", { id, reason }),
  cancelSubscription: (id: string, reason: string) => send("cancel_subscription", { id, reason }),
  getReceiptDesign: () => send("get_receipt_design", none),
  saveReceiptDesign: (design: ReceiptDesign) => send("save_receipt_design", { design }),
  getReceipt: (paymentId: string) => send("get_receipt", { paymentId }),
  verifyReceipt: (code: string) => send("verify_receipt", { code }),
  manualCheckIn: (memberId: string) => send("manual_check_in", { memberId }),
  qrCheckIn: (code: string) => send("qr_check_in", { code }),
  setMemberPhoto: (id: string, photo: string | null) => send("set_member_photo", { id, photo }),
  reissueMemberCard: (id: string) => send("reissue_member_card", { id }),
  listAttendance: (from?: string, to?: string, memberId?: string) =>
    send("list_attendance", { from, to, memberId }),
  unknownPunches: () => send("unknown_punches", none),
  gatewayOverview: () => send("gateway_overview", none),
  restartGateway: () => send("restart_gateway", none),
  renameDevice: (id: string, name: string) => send("rename_device", { id, name }),
  acceptDevice: (id: string, address: string) => send("accept_device", { id, address }),
  enrollFingerprint: (memberId: string, deviceSerial?: string) =>
    send("enroll_fingerprint", { memberId, deviceSerial }),
  linkDeviceUser: (memberId: string, deviceUserId: string) =>
    send("link_device_user", { memberId, deviceUserId }),
  removeFingerprint: (memberId: string, deleteFromDevice: boolean) =>
    send("remove_fingerprint", { memberId, deleteFromDevice }),
  listDeviceCommands: () => send("list_device_commands", none),
  cancelDeviceCommand: (id: number) => send("cancel_device_command", { id }),
  createBackup: (path: string) => send("create_backup", { path }),
  listAutoBackups: () => send("list_auto_backups", none),
  restoreBackup: (path: string, ownerPassword?: string) => send("restore_backup", { path, ownerPassword }),
  exportData: (path: string) => send("export_data", { path }),
  dashboard: () => send("dashboard_summary", none),
  getOpeningHours: () => send("get_opening_hours", none),
  saveOpeningHours: (days: OpeningDay[]) => send("save_opening_hours", { days }),
  listAudit: (limit: number = 300) => send("list_audit_log", { limit }),
  enrollStaffFingerprint: (userId: string, deviceSerial?: string) =>
    send("enroll_staff_fingerprint", { userId, deviceSerial }),
  linkStaffDeviceUser: (userId: string, deviceUserId: string) =>
    send("link_staff_device_user", { userId, deviceUserId }),
  removeStaffFingerprint: (userId: string, deleteFromDevice: boolean) =>
    send("remove_staff_fingerprint", { userId, deleteFromDevice }),
  staffAttendanceMonth: (month: string) => send("staff_attendance_month", { month }),
  saveAttendanceCorrection: (input: CorrectionInput) => send("save_attendance_correction", { input }),
  deleteAttendanceCorrection: (id: string) => send("delete_attendance_correction", { id }),
  listSalaryConfigs: () => send("list_salary_configs", none),
  saveSalaryConfig: (userId: string, config: SalaryConfigInput) => send("save_salary_config", { userId, config }),
  getMonthRules: (period: string) => send("get_payroll_month_rules", { period }),
  saveMonthRules: (period: string, enableBonuses: boolean, bonusMultiplier: number) =>
    send("save_payroll_month_rules", { period, enableBonuses, bonusMultiplier }),
  listPayrollRuns: () => send("list_payroll_runs", none),
  getPayrollRun: (id: string) => send("get_payroll_run", { id }),
  createPayrollRun: (period: string) => send("create_payroll_run", { period }),
  recalculatePayrollRun: (id: string) => send("recalculate_payroll_run", { id }),
  updatePayslip: (id: string, bonusCents: number, deductionCents: number, notes?: string) =>
    send("update_payslip", { id, bonusCents, deductionCents, notes }),
  approvePayrollRun: (id: string) => send("approve_payroll_run", { id }),
  markPayrollPaid: (id: string, method: string) => send("mark_payroll_paid", { id, method }),
  voidPayrollRun: (id: string, reason: string) => send("void_payroll_run", { id, reason }),
};

export type Api = typeof api;
