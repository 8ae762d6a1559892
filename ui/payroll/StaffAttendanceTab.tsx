import { ChevronLeft, ChevronRight } from "lucide-react";
import { useState } from "react";
import { Alert, Badge, EmptyState, todayText, useAction, useEvent, useLoad, useToast } from "../kit";
import { CorrectDayDialog, type CorrectionDraft } from "./CorrectDayDialog";
import { missingText } from "./labels";
import { addMonths, formatMinutes, formatMonth, monthKey } from "./money";
import { payrollApi } from "./api";
import { StaffDayRows } from "./StaffDayRows";
import type { StaffDay, StaffMonthRow } from "./types";

/** The dialog's starting values for a staff row, and for one of its days when given. */
export function correctionDraft(row: StaffMonthRow, day?: StaffDay): CorrectionDraft {
  return {
    userId: row.userId,
    workDate: day?.workDate ?? todayText(),
    firstIn: day?.firstIn ?? "09:00",
    lastOut: day?.lastOut ?? "17:00",
    hasOut: day ? day.lastOut !== null : true,
    reason: day?.source === "CORRECTION" ? (day.reason ?? "") : "",
  };
}

const sum = (rows: StaffMonthRow[], pick: (row: StaffMonthRow) => number) => rows.reduce((total, row) => total + pick(row), 0);

export function StaffAttendanceTab() {
  const toast = useToast();
  const [month, setMonth] = useState(() => monthKey());
  const [expanded, setExpanded] = useState<Set<string>>(() => new Set());
  const [draft, setDraft] = useState<CorrectionDraft | null>(null);
  const list = useLoad(() => payrollApi.staffAttendanceMonth(month), [month]);
  const undo = useAction();
  const rows = list.data ?? [];

  useEvent("attendance:punch", (punch) => {
    if (punch.kind === "STAFF") void list.reload();
  });

  const toggle = (userId: string) => {
    const next = new Set(expanded);
    if (!next.delete(userId)) next.add(userId);
    setExpanded(next);
  };

  const undoCorrection = async (day: StaffDay) => {
    const done = await undo.run(() => payrollApi.deleteAttendanceCorrection(day.id));
    if (done === undefined) return;
    toast("Correction removed. Scans for that day apply again.");
    void list.reload();
  };

  const missing = sum(rows, (row) => row.missingCheckouts);

  return (
    <div className="payroll-tab">
      <div className="payroll-month-bar">
        <div className="payroll-month-switch">
          <button type="button" className="icon-button" aria-label="Previous month" onClick={() => setMonth(addMonths(month, -1))}>
            <ChevronLeft size={18} aria-hidden="true" />
          </button>
          <h2 className="payroll-month-title">{formatMonth(month)}</h2>
          <button
            type="button"
            className="icon-button"
            aria-label="Next month"
            disabled={month >= monthKey()}
            onClick={() => setMonth(addMonths(month, 1))}
          >
            <ChevronRight size={18} aria-hidden="true" />
          </button>
        </div>
        <small className="muted payroll-totals">
          <span>{sum(rows, (row) => row.daysWorked)} staff-days</span>
          <span aria-hidden="true">·</span>
          <span>{formatMinutes(sum(rows, (row) => row.minutesWorked))} worked</span>
          {missing > 0 && <Badge tone="warning">{missingText(missing)}</Badge>}
        </small>
      </div>
      <Alert tone="danger">{list.error || undo.error}</Alert>
      <div className="card payroll-card fit-card">
        <table className="payroll-table fit-table staff-month-table">
          <thead>
            <tr>
              <th>Staff member</th>
              <th className="numeric">Days</th>
              <th>Hours</th>
              <th>Notes</th>
              <th aria-label="Actions" />
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => (
              <StaffDayRows
                key={row.userId}
                row={row}
                expanded={expanded.has(row.userId)}
                onToggle={() => toggle(row.userId)}
                onCorrect={(day) => setDraft(correctionDraft(row, day))}
                onUndo={(day) => void undoCorrection(day)}
              />
            ))}
          </tbody>
        </table>
        {list.data && rows.length === 0 && <EmptyState>No staff yet. Add staff on the Staff page.</EmptyState>}
      </div>
      <p className="muted payroll-footnote">
        Staff with a linked fingerprint are recorded automatically: the first scan of the day is the check-in and the last scan is the
        check-out. When someone forgot to scan or the machine was offline, correct the day and give a reason. Corrections are recorded in
        the audit trail and can't be changed once the month's pay run is approved.
      </p>
      {draft && (
        <CorrectDayDialog
          staff={rows}
          initial={draft}
          onClose={() => setDraft(null)}
          onSaved={() => {
            setDraft(null);
            void list.reload();
          }}
        />
      )}
    </div>
  );
}
