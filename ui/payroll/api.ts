import { send } from "../kit/api";
import type { CorrectionInput, SalaryConfigInput } from "../kit/link";

/** The payroll area's commands: staff attendance, salaries and pay runs. */
export const payrollApi = {
  staffAttendanceMonth: (month: string) => send("staff_attendance_month", { month }),
  saveAttendanceCorrection: (input: CorrectionInput) => send("save_attendance_correction", { input }),
  deleteAttendanceCorrection: (id: string) => send("delete_attendance_correction", { id }),
  listSalaryConfigs: () => send("list_salary_configs"),
  saveSalaryConfig: (userId: string, config: SalaryConfigInput) => send("save_salary_config", { userId, config }),
  getMonthRules: (period: string) => send("get_payroll_month_rules", { period }),
  saveMonthRules: (period: string, enableBonuses: boolean, bonusMultiplier: number) =>
    send("save_payroll_month_rules", { period, enableBonuses, bonusMultiplier }),
  listPayrollRuns: () => send("list_payroll_runs"),
  getPayrollRun: (id: string) => send("get_payroll_run", { id }),
  createPayrollRun: (period: string) => send("create_payroll_run", { period }),
  recalculatePayrollRun: (id: string) => send("recalculate_payroll_run", { id }),
  updatePayslip: (id: string, bonusCents: number, deductionCents: number, notes?: string) =>
    send("update_payslip", { id, bonusCents, deductionCents, notes }),
  approvePayrollRun: (id: string) => send("approve_payroll_run", { id }),
  markPayrollPaid: (id: string, method: string) => send("mark_payroll_paid", { id, method }),
  voidPayrollRun: (id: string, reason: string) => send("void_payroll_run", { id, reason }),
};
