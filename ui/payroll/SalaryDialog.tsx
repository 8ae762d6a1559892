import { useState } from "react";
import { Field, FormDialog, SegmentedControl, useAction, useToast } from "../kit";
import { BONUS_RULE_LABELS, BONUS_TYPES, DEFAULT_SALARY, PAY_TYPES, PAY_TYPE_LABELS } from "./labels";
import { centsToInput, parseMoneyToCents } from "./money";
import { payrollApi } from "./api";
import type { BonusType, PayType, SalaryRow } from "./types";

interface SalaryDialogProps {
  row: SalaryRow;
  currency: string;
  onClose: () => void;
  onSaved: () => void;
}

const MONEY_KEYS = ["rateCents", "overtimeRateCents", "allowanceCents", "deductionCents", "bonusRate"] as const;
type MoneyKey = (typeof MONEY_KEYS)[number];
const LARGEST_PERCENTAGE = 100000;

export function SalaryDialog({ row, currency, onClose, onSaved }: SalaryDialogProps) {
  const toast = useToast();
  const start = row.config ?? DEFAULT_SALARY;
  const [payType, setPayType] = useState<PayType>(start.payType);
  const [bonusType, setBonusType] = useState<BonusType>(start.bonusType);
  const [prorate, setProrate] = useState(start.prorate);
  const [workingDays, setWorkingDays] = useState(String(start.workingDays));
  const [targetDays, setTargetDays] = useState(String(start.targetAttendanceDays));
  const [hours, setHours] = useState(String(start.standardMinutes / 60));
  const [money, setMoney] = useState<Record<MoneyKey, string>>(
    () => Object.fromEntries(MONEY_KEYS.map((key) => [key, centsToInput(start[key])])) as Record<MoneyKey, string>,
  );
  const save = useAction();

  const moneyInput = (key: MoneyKey, required = false) => (
    <input
      inputMode="decimal"
      required={required}
      value={money[key]}
      onChange={(event) => setMoney({ ...money, [key]: event.target.value })}
    />
  );

  const submit = async () => {
    const cents = Object.fromEntries(MONEY_KEYS.map((key) => [key, parseMoneyToCents(money[key])])) as Record<MoneyKey, number | null>;
    if (bonusType === "NONE") cents.bonusRate = 0;
    if (MONEY_KEYS.some((key) => cents[key] === null)) {
      save.setError("Enter amounts like 45000 or 45000.50.");
      return;
    }
    if (bonusType === "PERCENTAGE" && cents.bonusRate! > LARGEST_PERCENTAGE) {
      save.setError("A percentage bonus must be 1000% or less.");
      return;
    }
    const config = {
      payType,
      rateCents: cents.rateCents!,
      workingDays: Number(workingDays),
      prorate,
      standardMinutes: Math.round(Number(hours) * 60),
      overtimeRateCents: cents.overtimeRateCents!,
      allowanceCents: cents.allowanceCents!,
      deductionCents: cents.deductionCents!,
      bonusType,
      bonusRate: cents.bonusRate!,
      targetAttendanceDays: Number(targetDays),
    };
    const done = await save.run(() => payrollApi.saveSalaryConfig(row.userId, config));
    if (done === undefined) return;
    toast(`Salary saved for ${row.fullName}.`);
    onSaved();
  };

  return (
    <FormDialog
      title={`Salary · ${row.fullName}`}
      onClose={onClose}
      onSubmit={submit}
      submitLabel="Save salary"
      submitDisabled={save.busy}
      error={save.error}
      className="payroll-form"
      noValidate
    >
      <SegmentedControl
        label="Paid by"
        options={PAY_TYPES.map((type) => ({ value: type, label: PAY_TYPE_LABELS[type] }))}
        value={payType}
        onChange={setPayType}
        className="payroll-segmented"
      />
      <div className="payroll-columns">
        <Field label={`${PAY_TYPE_LABELS[payType]} (${currency})`}>{moneyInput("rateCents", true)}</Field>
        {payType === "MONTHLY" && (
          <Field label="Working days per month" hint="Used to prorate when someone works fewer days.">
            <input type="number" min={1} max={31} value={workingDays} onChange={(event) => setWorkingDays(event.target.value)} />
          </Field>
        )}
      </div>
      {payType === "MONTHLY" && (
        <label className="payroll-check">
          <input type="checkbox" checked={prorate} onChange={(event) => setProrate(event.target.checked)} /> Pay in proportion to days
          worked
        </label>
      )}
      <div className="payroll-columns">
        <Field label="Standard hours per day" hint="Hours above this count as overtime. 0 turns overtime off.">
          <input type="number" min={0} max={24} step={0.5} value={hours} onChange={(event) => setHours(event.target.value)} />
        </Field>
        <Field
          label={`Overtime rate per hour (${currency})`}
          hint={payType === "HOURLY" ? "Extra on top of the hourly rate." : undefined}
        >
          {moneyInput("overtimeRateCents")}
        </Field>
        <Field label={`Monthly allowance (${currency})`} hint="Transport, meals or other fixed extras.">
          {moneyInput("allowanceCents")}
        </Field>
        <Field label={`Monthly deduction (${currency})`} hint="Fixed deductions, such as EPF or a loan repayment.">
          {moneyInput("deductionCents")}
        </Field>
      </div>
      <fieldset className="payroll-group">
        <legend>Bonus rule</legend>
        <select aria-label="Bonus rule" className="input" value={bonusType} onChange={(event) => setBonusType(event.target.value as BonusType)}>
          {BONUS_TYPES.map((type) => (
            <option key={type} value={type}>
              {BONUS_RULE_LABELS[type]}
            </option>
          ))}
        </select>
        {bonusType !== "NONE" && (
          <div className="payroll-columns">
            <Field label={bonusType === "PERCENTAGE" ? "Percent of base pay" : `Bonus amount (${currency})`}>
              {moneyInput("bonusRate", true)}
            </Field>
            {bonusType === "ATTENDANCE" && (
              <Field label="Days needed in the month" hint="Paid only when they work at least this many days.">
                <input type="number" min={0} max={31} value={targetDays} onChange={(event) => setTargetDays(event.target.value)} />
              </Field>
            )}
          </div>
        )}
        <small className="muted">
          Bonus rules apply automatically when you create or recalculate a pay run. You can switch them off or scale them for a month on
          the pay run, and add a one-off bonus to any payslip.
        </small>
      </fieldset>
    </FormDialog>
  );
}
