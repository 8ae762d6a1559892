import { useState } from "react";
import { Alert, Field, useAction } from "../kit";
import type { MonthRules } from "./types";
import { payrollApi } from "./api";

const LARGEST_MULTIPLIER = 1000;
const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)$/;

/** Hundredths of a typed multiplier; empty reads as 0, anything else unreadable as NaN. */
export function readMultiplier(text: string): number {
  const trimmed = text.trim();
  if (trimmed === "") return 0;
  return DECIMAL.test(trimmed) ? Math.round(Number(trimmed) * 100) : Number.NaN;
}

const asFactor = (hundredths: number) => (hundredths / 100).toFixed(2);

function rulesSentence(rules: MonthRules): string {
  if (!rules.enableBonuses) return "Rule bonuses are off this month.";
  if (rules.bonusMultiplier === 100) return "Rule bonuses apply as set on each salary.";
  return `Rule bonuses are multiplied by ${asFactor(rules.bonusMultiplier)} this month.`;
}

interface MonthRulesBoxProps {
  rules: MonthRules;
  editable: boolean;
  /** Recalculates the run after the rules were saved; throws on failure. */
  onSaved: () => Promise<void>;
}

export function MonthRulesBox({ rules, editable, onSaved }: MonthRulesBoxProps) {
  const [enabled, setEnabled] = useState(rules.enableBonuses);
  const [typed, setTyped] = useState(asFactor(rules.bonusMultiplier));
  const save = useAction();

  if (!editable) return <small className="muted payroll-rules">{rulesSentence(rules)}</small>;

  const multiplier = readMultiplier(typed);
  const unchanged = enabled === rules.enableBonuses && multiplier === rules.bonusMultiplier;

  const apply = async () => {
    if (!Number.isFinite(multiplier) || multiplier < 0 || multiplier > LARGEST_MULTIPLIER) {
      save.setError("Use a multiplier from 0.00 to 10.00.");
      return;
    }
    await save.run(async () => {
      await payrollApi.saveMonthRules(rules.period, enabled, multiplier);
      await onSaved();
    });
  };

  return (
    <div className="card payroll-rules-box">
      <div className="payroll-rules-fields">
        <label className="payroll-check">
          <input type="checkbox" checked={enabled} onChange={(event) => setEnabled(event.target.checked)} /> Pay rule bonuses this month
        </label>
        <Field label="Bonus multiplier" hint="1.00 pays bonuses as set. 1.50 pays one and a half times.">
          <input inputMode="decimal" disabled={!enabled} value={typed} onChange={(event) => setTyped(event.target.value)} />
        </Field>
        <button type="button" className="button" disabled={save.busy || unchanged} onClick={() => void apply()}>
          Apply and recalculate
        </button>
      </div>
      <Alert tone="danger">{save.error}</Alert>
    </div>
  );
}
