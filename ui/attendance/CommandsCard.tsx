import { Badge, EmptyState, formatDateTime } from "../kit";
import { commandStatusText, commandTone, isWaiting } from "./machines";
import type { DeviceCommandRow } from "./types";

export function CommandsCard({ rows, onCancel }: { rows: DeviceCommandRow[]; onCancel: (id: number) => void }) {
  return (
    <div className="card">
      <h2 className="card-title">Recent machine commands</h2>
      {rows.length === 0 ? (
        <EmptyState>No commands sent yet. Enrol a member from their profile.</EmptyState>
      ) : (
        <div className="fp-scroll">
          <table className="att-table">
            <thead>
              <tr>
                <th>Command</th>
                <th>For</th>
                <th>Status</th>
                <th>Created</th>
                <th>
                  <span className="visually-hidden">Actions</span>
                </th>
              </tr>
            </thead>
            <tbody>
              {rows.map((row) => (
                <tr key={row.id}>
                  <td className="mono">
                    {row.commandType} #{row.deviceUserId}
                  </td>
                  <td>{row.memberName ?? "—"}</td>
                  <td>
                    <Badge tone={commandTone(row.status)}>{commandStatusText(row)}</Badge>
                  </td>
                  <td>{formatDateTime(row.createdAt)}</td>
                  <td className="fp-actions">
                    {isWaiting(row) && (
                      <button type="button" className="button button-ghost button-small" onClick={() => onCancel(row.id)}>
                        Cancel
                      </button>
                    )}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </div>
  );
}
