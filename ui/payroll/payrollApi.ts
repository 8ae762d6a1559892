// The payroll commands of the kit's table, with the records this area reads.

import { api } from "../kit";
import type { PayRunSummary, PayRunView, SalaryConfigDto, SalaryRow, StaffMonthRow } from "./types";

const as = <T,>(answer: Promise<unknown>) => answer as Promise<T>;

export interface CorrectionInput {
  userId: string;
  workDate: string;
  firstIn: string;
  lastOut?: string;
  reason: string;
}

export const payrollApi = {
  staffMonth: (month: string) => as<StaffMonthRow[]>(api.staffAttendanceMonth(month)),
  saveCorrection: (input: CorrectionInput) => api.saveAttendanceCorrection({ ...input }),
  deleteCorrection: (id: string) => api.deleteAttendanceCorrection(id),
  salaries: () => as<SalaryRow[]>(api.listSalaryConfigs()),
  saveSalary: (userId: string, config: SalaryConfigDto) => api.saveSalaryConfig(userId, { ...config }),
  runs: () => as<PayRunSummary[]>(api.listPayrollRuns()),
  run: (id: string) => as<PayRunView>(api.getPayrollRun(id)),
  createRun: (period: string) => as<PayRunView>(api.createPayrollRun(period)),
  recalculate: (id: string) => as<PayRunView>(api.recalculatePayrollRun(id)),
};
