// Records of the payroll commands, as the back end sends them.

import type { Role } from "../kit";

export type PayType = "MONTHLY" | "DAILY" | "HOURLY";
export type BonusType = "NONE" | "FLAT" | "ATTENDANCE" | "PERCENTAGE";
export type RunStatus = "DRAFT" | "APPROVED" | "PAID" | "VOID";

export interface StaffDay {
  id: string;
  workDate: string;
  firstIn: string;
  lastOut: string | null;
  minutes: number;
  source: "SCAN" | "CORRECTION";
  reason: string | null;
}

export interface StaffMonthRow {
  userId: string;
  fullName: string;
  role: Role;
  status: string;
  daysWorked: number;
  minutesWorked: number;
  missingCheckouts: number;
  days: StaffDay[];
}

export interface SalaryConfigDto {
  payType: PayType;
  rateCents: number;
  workingDays: number;
  prorate: boolean;
  standardMinutes: number;
  overtimeRateCents: number;
  allowanceCents: number;
  deductionCents: number;
  bonusType: BonusType;
  bonusRate: number;
  targetAttendanceDays: number;
}

export interface SalaryRow {
  userId: string;
  fullName: string;
  role: Role;
  status: string;
  config: SalaryConfigDto | null;
}

export interface PayRunSummary {
  id: string;
  period: string;
  status: RunStatus;
  currency: string;
  totalNetCents: number;
  staffCount: number;
  paidMethod: string | null;
  paidAt: string | null;
  voidReason: string | null;
  createdAt: string;
  approvedAt: string | null;
}

export interface PayslipView {
  id: string;
  userId: string;
  staffName: string;
  role: Role;
  payType: PayType;
  rateCents: number;
  daysWorked: number;
  minutesWorked: number;
  overtimeMinutes: number;
  baseCents: number;
  overtimeCents: number;
  allowanceCents: number;
  ruleBonusCents: number;
  bonusCents: number;
  fixedDeductionCents: number;
  manualDeductionCents: number;
  deductionCents: number;
  grossCents: number;
  netCents: number;
  notes: string | null;
}

export interface MonthRules {
  period: string;
  enableBonuses: boolean;
  bonusMultiplier: number;
  saved: boolean;
}

export interface PayRunView {
  run: PayRunSummary;
  payslips: PayslipView[];
  rules: MonthRules;
}
