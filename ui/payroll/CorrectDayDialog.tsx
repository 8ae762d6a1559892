import { useState } from "react";
import { DatePicker, Field, FormDialog, TimePicker, todayText, useAction, useToast } from "../kit";
import { payrollApi } from "./api";
import type { StaffMonthRow } from "./types";

export interface CorrectionDraft {
  userId: string;
  workDate: string;
  firstIn: string;
  lastOut: string;
  hasOut: boolean;
  reason: string;
}

interface CorrectDayDialogProps {
  staff: StaffMonthRow[];
  initial: CorrectionDraft;
  onClose: () => void;
  onSaved: () => void;
}

export function CorrectDayDialog({ staff, initial, onClose, onSaved }: CorrectDayDialogProps) {
  const toast = useToast();
  const [draft, setDraft] = useState(initial);
  const save = useAction();
  const change = (patch: Partial<CorrectionDraft>) => setDraft({ ...draft, ...patch });

  const submit = async () => {
    const { userId, workDate, firstIn, lastOut, hasOut, reason } = draft;
    const done = await save.run(() =>
      payrollApi.saveAttendanceCorrection({ userId, workDate, firstIn, ...(hasOut ? { lastOut } : {}), reason }),
    );
    if (done === undefined) return;
    toast("Day corrected.");
    onSaved();
  };

  return (
    <FormDialog
      title="Correct a work day"
      onClose={onClose}
      onSubmit={submit}
      submitLabel="Save correction"
      submitDisabled={save.busy || !draft.reason.trim()}
      error={save.error}
      className="payroll-form"
    >
      <div className="payroll-columns">
        <Field label="Staff member">
          <select value={draft.userId} onChange={(event) => change({ userId: event.target.value })}>
            {staff.map((row) => (
              <option key={row.userId} value={row.userId}>
                {row.fullName}
              </option>
            ))}
          </select>
        </Field>
        <div className="field">
          <span className="field-label">Date</span>
          <DatePicker label="Date" value={draft.workDate} max={todayText()} onChange={(workDate) => change({ workDate })} />
        </div>
        <div className="field">
          <span className="field-label">Checked in</span>
          <TimePicker label="Check-in time" value={draft.firstIn} onChange={(firstIn) => change({ firstIn })} />
        </div>
        <div className="field">
          <span className="field-label">Checked out</span>
          <TimePicker label="Check-out time" value={draft.lastOut} disabled={!draft.hasOut} onChange={(lastOut) => change({ lastOut })} />
        </div>
      </div>
      <label className="payroll-check">
        <input type="checkbox" checked={draft.hasOut} onChange={(event) => change({ hasOut: event.target.checked })} /> Has checked out
      </label>
      <Field label="Reason" hint="For example: forgot to scan out, machine offline.">
        <input required value={draft.reason} onChange={(event) => change({ reason: event.target.value })} />
      </Field>
      <small className="muted">The correction replaces the scans for this person on this date. Undo it to use the scans again.</small>
    </FormDialog>
  );
}
