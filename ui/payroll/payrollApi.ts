// The payroll commands of the kit's table, under this area's names.

import { api, type CorrectionInput, type SalaryConfigDto } from "../kit";

export type { CorrectionInput };

export const payrollApi = {
  staffMonth: (month: string) => api.staffAttendanceMonth(month),
  saveCorrection: (input: CorrectionInput) => api.saveAttendanceCorrection(input),
  deleteCorrection: (id: string) => api.deleteAttendanceCorrection(id),
  salaries: () => api.listSalaryConfigs(),
  saveSalary: (userId: string, config: SalaryConfigDto) => api.saveSalaryConfig(userId, config),
  runs: () => api.listPayrollRuns(),
  run: (id: string) => api.getPayrollRun(id),
  createRun: (period: string) => api.createPayrollRun(period),
  recalculate: (id: string) => api.recalculatePayrollRun(id),
};
