import { CalendarDays, Coins, Receipt } from "lucide-react";
import type { Tone } from "../kit";
import type { BonusType, PayType, SalaryConfigDto } from "./types";
import { countText } from "../kit/counts";

export const PAY_TYPE_LABELS: Record<PayType, string> = {
  MONTHLY: "Monthly salary",
  DAILY: "Day rate",
  HOURLY: "Hourly rate",
};

export const PAY_TYPES = Object.keys(PAY_TYPE_LABELS) as PayType[];

export const RATE_UNITS: Record<PayType, string> = {
  MONTHLY: "/ month",
  DAILY: "/ day",
  HOURLY: "/ hour",
};

export const BONUS_RULE_LABELS: Record<BonusType, string> = {
  NONE: "No bonus",
  ATTENDANCE: "Attendance bonus",
  FLAT: "Fixed monthly bonus",
  PERCENTAGE: "Percentage of base pay",
};

export const BONUS_TYPES = Object.keys(BONUS_RULE_LABELS) as BonusType[];

export const DEFAULT_SALARY: SalaryConfigDto = {
  payType: "MONTHLY",
  rateCents: 0,
  workingDays: 26,
  prorate: true,
  standardMinutes: 480,
  overtimeRateCents: 0,
  allowanceCents: 0,
  deductionCents: 0,
  bonusType: "NONE",
  bonusRate: 0,
  targetAttendanceDays: 20,
};

export const RUN_STATUS: Record<string, { label: string; tone: Tone }> = {
  DRAFT: { label: "Draft", tone: "warning" },
  APPROVED: { label: "Approved", tone: "info" },
  PAID: { label: "Paid", tone: "success" },
  VOID: { label: "Void", tone: "neutral" },
};

export const PAYROLL_TABS = [
  { id: "attendance", label: "Staff attendance", icon: CalendarDays },
  { id: "salaries", label: "Salaries", icon: Coins },
  { id: "runs", label: "Pay runs", icon: Receipt },
] as const;

export type PayrollTab = (typeof PAYROLL_TABS)[number]["id"];

/** Payment methods of a pay run, in the order the payment dialog offers them. */
export const PAY_METHODS = ["BANK_TRANSFER", "CASH", "CARD", "OTHER"] as const;

export const missingText = (count: number) => countText(count, "missing check-out", "missing check-outs");
