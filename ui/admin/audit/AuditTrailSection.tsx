import { RotateCcwClock } from "lucide-react";
import { useState } from "react";
import { Alert, Badge, EmptyState, formatDateTime, useLoad } from "../../kit";
// The header file itself, not the settings index, which lists these sections.
import { SectionHeader } from "../../kit/SectionHeader";
import { actionLabel, actionTone, entityLabel, filterAudit } from "./auditLabels";
import { auditApi } from "./api";
import "./audit.css";

/** The screen shows more than the command's own default. */
const SHOWN_ENTRIES = 500;

/** Who did what and when on this PC, newest first; read-only. */
export function AuditTrailSection() {
  const [search, setSearch] = useState("");
  const log = useLoad(() => auditApi.listAudit(SHOWN_ENTRIES), []);
  const shown = log.data ? filterAudit(log.data, search) : [];

  return (
    <div className="card settings-card audit-card">
      <div className="audit-head">
        <SectionHeader
          eyebrow="Accountability"
          title="Audit trail"
          icon={RotateCcwClock}
          description="Every important change on this PC: who did it and when. Entries can’t be edited."
        />
        <input
          type="search"
          className="input audit-search"
          placeholder="Search staff, action or detail"
          aria-label="Search audit trail"
          value={search}
          onChange={(event) => setSearch(event.target.value)}
        />
      </div>
      <Alert tone="danger">{log.error}</Alert>
      <div className="audit-scroll">
        <table className="audit-table">
          <thead>
            <tr>
              <th scope="col">When</th>
              <th scope="col">Who</th>
              <th scope="col">What</th>
              <th scope="col">Detail</th>
            </tr>
          </thead>
          <tbody>
            {shown.map((entry) => (
              <tr key={entry.id}>
                <td className="audit-when">{formatDateTime(entry.createdAt)}</td>
                <td>{entry.userName ?? <span className="muted">System</span>}</td>
                <td>
                  <Badge tone={actionTone(entry.action)}>{actionLabel(entry.action)}</Badge>{" "}
                  <small className="muted">{entityLabel(entry.entity)}</small>
                </td>
                <td>
                  <small className="muted">{entry.details ?? "—"}</small>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {log.data && shown.length === 0 && <EmptyState>No entries match.</EmptyState>}
    </div>
  );
}
