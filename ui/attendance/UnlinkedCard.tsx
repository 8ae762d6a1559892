import { EmptyState, formatDateTime, unbroken } from "../kit";
import type { UnknownPunchRow } from "./types";

export function UnlinkedCard({ rows, onLink }: { rows: UnknownPunchRow[]; onLink: (row: UnknownPunchRow) => void }) {
  return (
    <div className="card">
      <h2 className="card-title">Unlinked machine users</h2>
      <small className="muted">Users registered on the machine but not linked to a member. Linking turns their past scans into attendance.</small>
      {rows.length === 0 ? (
        <EmptyState>Every scan so far belongs to a known member.</EmptyState>
      ) : (
        <table className="att-table">
          <thead>
            <tr>
              <th>Machine user no.</th>
              <th>Scans</th>
              <th>Last scan</th>
              <th>
                <span className="visually-hidden">Actions</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => (
              <tr key={row.deviceUserId}>
                <td className="mono">{row.deviceUserId}</td>
                <td>{row.punches}</td>
                <td>{unbroken(formatDateTime(row.lastScannedAt))}</td>
                <td className="fp-actions fp-actions-wrap">
                  <button type="button" className="button button-primary button-small" onClick={() => onLink(row)}>
                    Link to member
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}
