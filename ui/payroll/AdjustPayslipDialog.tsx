import { useEffect, useRef, useState } from "react";
import { Field, FormDialog, limitRefused, placeRefusal, type RefusalFields, unbroken, useAction } from "../kit";
import { centsToInput, formatMoney, parseMoneyToCents } from "./money";
import type { PayslipView } from "./types";
import { payrollApi } from "./api";

interface AdjustPayslipDialogProps {
  payslip: PayslipView;
  currency: string;
  onClose: () => void;
  onSaved: () => void;
}

/** Net pay with these extras, by the back end's rule: never below zero. */
export function netWith(payslip: PayslipView, bonusCents: number, deductionCents: number): number {
  const gross = payslip.baseCents + payslip.overtimeCents + payslip.allowanceCents + payslip.ruleBonusCents + bonusCents;
  return Math.max(0, gross - payslip.fixedDeductionCents - deductionCents);
}

const NOT_AN_AMOUNT = "Enter amounts like 2500 or 2500.50.";
const amountRefused = (m: string) => m === NOT_AN_AMOUNT || m === "Enter amounts of zero or more.";

/** The refusals that name one field, given the amounts as they were sent: the bonus unless only the deduction is wrong. */
const fieldRefusals = (sent: { bonusReads: boolean; deductionReads: boolean }): RefusalFields<"bonus" | "deduction" | "notes"> => [
  ["bonus", (m) => amountRefused(m) && !(sent.bonusReads && !sent.deductionReads)],
  ["deduction", amountRefused],
  ["notes", limitRefused("the notes")],
];

export function AdjustPayslipDialog({ payslip, currency, onClose, onSaved }: AdjustPayslipDialogProps) {
  const [bonus, setBonus] = useState(centsToInput(payslip.bonusCents));
  const [deduction, setDeduction] = useState(centsToInput(payslip.manualDeductionCents));
  const [notes, setNotes] = useState(payslip.notes ?? "");
  const save = useAction();
  const bonusInput = useRef<HTMLInputElement>(null);
  // What the last save was given: its refusal stays with the field it was about while the person edits.
  const sent = useRef({ bonusReads: true, deductionReads: true });
  useEffect(() => bonusInput.current?.focus(), []);

  const bonusCents = parseMoneyToCents(bonus);
  const deductionCents = parseMoneyToCents(deduction);
  const money = (cents: number) => formatMoney(cents, currency);

  const { errorOf, formError } = placeRefusal(save.error, fieldRefusals(sent.current));

  const submit = async () => {
    sent.current = { bonusReads: bonusCents !== null, deductionReads: deductionCents !== null };
    if (bonusCents === null || deductionCents === null) {
      save.setError(NOT_AN_AMOUNT);
      return;
    }
    const done = await save.run(() => payrollApi.updatePayslip(payslip.id, bonusCents, deductionCents, notes === "" ? undefined : notes));
    if (done !== undefined) onSaved();
  };

  return (
    <FormDialog
      title={`Adjust · ${payslip.staffName}`}
      onClose={onClose}
      onSubmit={submit}
      submitLabel="Save"
      submitDisabled={save.busy}
      error={formError}
      className="payroll-form"
    >
      <div className="payroll-columns">
        <Field
          label={`Extra bonus (${currency})`}
          error={errorOf("bonus")}
          hint={payslip.ruleBonusCents !== 0 ? `On top of the rule bonus of ${unbroken(money(payslip.ruleBonusCents))}.` : "A one-off bonus for this month."}
        >

          <input ref={bonusInput} inputMode="decimal" value={bonus} onChange={(event) => setBonus(event.target.value)} />
        </Field>
        <Field
          label={`Extra deduction (${currency})`}
          error={errorOf("deduction")}
          hint={
            payslip.fixedDeductionCents !== 0
              ? `On top of the monthly deduction of ${unbroken(money(payslip.fixedDeductionCents))}.`
              : "For example an advance or a loan repayment."
          }
        >

          <input inputMode="decimal" value={deduction} onChange={(event) => setDeduction(event.target.value)} />
        </Field>
      </div>
      <Field label="Note on payslip (optional)" error={errorOf("notes")}>
        <input value={notes} onChange={(event) => setNotes(event.target.value)} />
      </Field>
      {bonusCents !== null && deductionCents !== null && (
        <p className="payroll-net-preview">
          Net pay: <strong>{money(netWith(payslip, bonusCents, deductionCents))}</strong>
        </p>
      )}
    </FormDialog>
  );
}
