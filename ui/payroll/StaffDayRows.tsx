import { ChevronDown, Plus, Undo2 } from "lucide-react";
import { Badge, dateTimeFormat, keyName, roleLabels } from "../kit";
import { formatDayTime, formatMinutes } from "./money";
import { missingText } from "./labels";
import type { StaffDay, StaffMonthRow } from "./types";

interface StaffDayRowsProps {
  row: StaffMonthRow;
  expanded: boolean;
  onToggle: () => void;
  /** Opens the correction dialog; without a day for a new one. */
  onCorrect: (day?: StaffDay) => void;
  onUndo: (day: StaffDay) => void;
}

const dayText = (workDate: string) => {
  const [year, month, day] = workDate.split("-").map(Number);
  return dateTimeFormat({ weekday: "short", day: "numeric", month: "short" }).format(new Date(year, month - 1, day));
};

export function StaffDayRows({ row, expanded, onToggle, onCorrect, onUndo }: StaffDayRowsProps) {
  return (
    <>
      <tr
        className="payroll-staff-row"
        tabIndex={0}
        aria-expanded={expanded}
        onClick={onToggle}
        onKeyDown={(event) => {
          if (event.target !== event.currentTarget || (keyName(event) !== "Enter" && keyName(event) !== " ")) return;
          event.preventDefault();
          onToggle();
        }}
      >
        <td>
          <div className="payroll-person">
            <ChevronDown size={16} aria-hidden="true" className={expanded ? "payroll-chevron" : "payroll-chevron collapsed"} />
            <div>
              <strong className="fit-wrap" title={row.fullName}>
                {row.fullName}
              </strong>
              <small className="muted payroll-sub">
                {roleLabels[row.role] ?? row.role}
                {row.status !== "ACTIVE" && " · suspended"}
              </small>
            </div>
          </div>
        </td>
        <td className="numeric">{row.daysWorked}</td>
        <td>{formatMinutes(row.minutesWorked)}</td>
        <td>{row.missingCheckouts > 0 && <Badge tone="warning">{missingText(row.missingCheckouts)}</Badge>}</td>
        <td className="payroll-actions fit-actions">
          <button
            type="button"
            className="button button-small"
            onClick={(event) => {
              event.stopPropagation();
              onCorrect();
            }}
          >
            <Plus size={14} aria-hidden="true" /> Correct a day
          </button>
        </td>
      </tr>
      {expanded && (
        <tr className="payroll-days-row">
          <td colSpan={5}>
            {row.days.length === 0 ? (
              <small className="muted">No days recorded this month.</small>
            ) : (
              <table className="payroll-days">
                <thead>
                  <tr>
                    <th>Date</th>
                    <th>In</th>
                    <th>Out</th>
                    <th>Worked</th>
                    <th>Source</th>
                    <th aria-label="Actions" />
                  </tr>
                </thead>
                <tbody>
                  {row.days.map((day) => (
                    <tr key={day.id}>
                      <td>{dayText(day.workDate)}</td>
                      <td>{formatDayTime(day.workDate, day.firstIn)}</td>
                      <td>{day.lastOut ? formatDayTime(day.workDate, day.lastOut) : <Badge tone="warning">missing</Badge>}</td>
                      <td>{formatMinutes(day.minutes)}</td>
                      <td>
                        {day.source === "CORRECTION" ? <Badge tone="info">corrected</Badge> : <Badge>fingerprint</Badge>}
                        {day.reason && <small className="muted payroll-reason">{day.reason}</small>}
                      </td>
                      <td className="payroll-actions">
                        <button type="button" className="button button-ghost button-small" onClick={() => onCorrect(day)}>
                          Correct
                        </button>
                        {day.source === "CORRECTION" && (
                          <button
                            type="button"
                            className="icon-button"
                            aria-label={`Undo correction for ${day.workDate}`}
                            title="Undo correction"
                            onClick={() => onUndo(day)}
                          >
                            <Undo2 size={16} aria-hidden="true" />
                          </button>
                        )}
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
          </td>
        </tr>
      )}
    </>
  );
}
