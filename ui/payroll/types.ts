// Records of the payroll area as the back end sends them (declared by the
// back end, printed into the kit's link types).

import type { PayRunSummary, SalaryConfigDto } from "../kit";

export type {
  MonthRules,
  PayRunSummary,
  PayRunView,
  PayslipView,
  SalaryConfigDto,
  SalaryRow,
  StaffDay,
  StaffMonthRow,
} from "../kit";

export type PayType = SalaryConfigDto["payType"];
export type BonusType = SalaryConfigDto["bonusType"];
export type RunStatus = PayRunSummary["status"];
