import { useState } from "react";
import { Alert, Field, FormDialog, useAction } from "../kit";
import { formatMonth, monthKey } from "./money";
import { payrollApi } from "./api";
import type { PayRunSummary } from "./types";

const RECENT_MONTHS = 12;

/** This month and the eleven before it, newest first, without those that have a live run. */
export function monthsWithoutRun(runs: PayRunSummary[]): string[] {
  const taken = new Set(runs.filter((run) => run.status !== "VOID").map((run) => run.period));
  return Array.from({ length: RECENT_MONTHS }, (_, back) => monthKey(-back)).filter((month) => !taken.has(month));
}

interface NewRunDialogProps {
  runs: PayRunSummary[];
  onClose: () => void;
  onCreated: (id: string) => void;
}

export function NewRunDialog({ runs, onClose, onCreated }: NewRunDialogProps) {
  const [months] = useState(() => monthsWithoutRun(runs));
  const [month, setMonth] = useState(months[0] ?? "");
  const create = useAction();

  const submit = async () => {
    if (!month) return;
    const view = await create.run(() => payrollApi.createPayrollRun(month));
    if (view) onCreated(view.run.id);
  };

  return (
    <FormDialog
      title="New pay run"
      onClose={onClose}
      onSubmit={submit}
      submitLabel="Create draft"
      submitDisabled={create.busy || !month}
      error={create.error}
      className="payroll-form"
    >
      {months.length === 0 ? (
        <Alert tone="info">Every recent month already has a pay run.</Alert>
      ) : (
        <Field label="Month" hint="Payslips are calculated from each staff member’s salary and the days recorded that month.">
          <select value={month} onChange={(event) => setMonth(event.target.value)}>
            {months.map((key) => (
              <option key={key} value={key}>
                {formatMonth(key)}
              </option>
            ))}
          </select>
        </Field>
      )}
    </FormDialog>
  );
}
