import { Badge, EmptyState, accessLabels, formatDateTime, methodLabels } from "../../kit";
import type { MemberDetail } from "./types";

/** The member's latest check-ins, newest first as the back end sends them. */
export function MemberAttendanceTab({ detail }: { detail: MemberDetail }) {
  if (detail.attendance.length === 0) {
    return (
      <div className="card">
        <EmptyState>No visits recorded yet.</EmptyState>
      </div>
    );
  }
  return (
    <div className="card flush-card">
      <table className="data-table">
        <thead>
          <tr>
            <th>When</th>
            <th>Method</th>
            <th>Access</th>
          </tr>
        </thead>
        <tbody>
          {detail.attendance.map((visit) => (
            <tr key={visit.id}>
              <td>{formatDateTime(visit.scannedAt)}</td>
              <td>{methodLabels[visit.method] ?? visit.method}</td>
              <td>
                <Badge tone={visit.accessStatus === "OK" ? "success" : "danger"}>
                  {accessLabels[visit.accessStatus] ?? visit.accessStatus}
                </Badge>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
