import { useState } from "react";
import { Link } from "react-router";
import { Alert, Badge, DatePicker, VirtualTableBody, accessLabels, formatDateTime, methodLabels, todayText, useLoad } from "../kit";
import { ATTENDANCE_LIST_CAP, attendanceApi } from "./api";
import { countText } from "../kit/counts";

const ROW_HEIGHT = 58;

export function HistoryTab() {
  const [from, setFrom] = useState(todayText);
  const [to, setTo] = useState(todayText);
  const list = useLoad(() => attendanceApi.listAttendance(from, to), [from, to]);
  const rows = list.data;
  // A range past the cap is cut, so its figures come from the back end's
  // count of the whole range rather than from the rows shown.
  const capped = rows !== undefined && rows.length >= ATTENDANCE_LIST_CAP;
  const counts = useLoad(
    async () => (capped ? { from, to, ...(await attendanceApi.countAttendance(from, to)) } : null),
    [capped, from, to],
  );
  const countsOfRange = counts.data && counts.data.from === from && counts.data.to === to ? counts.data : null;
  const summary = !rows
    ? null
    : capped
      ? countsOfRange
      : { checkIns: rows.length, members: new Set(rows.map((row) => row.memberId)).size };

  return (
    <div className="card att-history">
      <div className="att-range">
        <div className="att-date">
          <span>From</span>
          <DatePicker label="From" value={from} max={to} onChange={(value) => value && setFrom(value)} />
        </div>
        <span className="muted">to</span>
        <div className="att-date">
          <span>To</span>
          <DatePicker label="To" value={to} min={from} onChange={(value) => value && setTo(value)} />
        </div>
        {summary && (
          <span className="muted att-summary">
            {countText(summary.checkIns, "check-in", "check-ins")}, {countText(summary.members, "member", "members")}
          </span>
        )}
      </div>
      <Alert tone="danger">{list.error || (capped ? counts.error : "")}</Alert>
      <table className="att-table" aria-rowcount={(rows?.length ?? 0) + 1}>
        <thead>
          <tr aria-rowindex={1}>
            <th>Member</th>
            <th>When</th>
            <th>Method</th>
            <th>Access</th>
          </tr>
        </thead>
        <VirtualTableBody
          rows={rows ?? []}
          columns={4}
          estimateSize={ROW_HEIGHT}
          rowKey={(row) => row.id}
          cells={(row) => (
            <>
              <td>
                <Link to={`/members/${row.memberId}`}>{row.memberName}</Link>
                <small className="muted att-code">{row.memberCode}</small>
              </td>
              <td>{formatDateTime(row.scannedAt)}</td>
              <td>{methodLabels[row.method] ?? row.method}</td>
              <td>
                <Badge tone={row.accessStatus === "OK" ? "success" : "danger"}>{accessLabels[row.accessStatus] ?? row.accessStatus}</Badge>
              </td>
            </>
          )}
        />
      </table>
      {rows && rows.length === 0 && <p className="muted att-none">No check-ins in this range.</p>}
    </div>
  );
}
