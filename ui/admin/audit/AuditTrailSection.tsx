import { RotateCcwClock } from "lucide-react";
import { useState } from "react";
import { Alert, Badge, EmptyState, formatDateTime, useLoad } from "../../kit";
// The header file itself, not the settings index, which lists these sections.
import { SectionHeader } from "../../kit/SectionHeader";
import { useFoldBelow } from "../../kit/useFoldBelow";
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
  const fold = useFoldBelow(1240);

  return (
    <div className="card settings-card audit-card fit-card">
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
      <table className={`audit-table fit-table ${fold}`}>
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
              <td className="audit-when fit-nowrap">{formatDateTime(entry.createdAt)}</td>
              <td data-label="Who">{entry.userName ?? <span className="muted">System</span>}</td>
              <td data-label="What">
                <Badge tone={actionTone(entry.action)}>{actionLabel(entry.action)}</Badge>{" "}
                <small className="muted">{entityLabel(entry.entity)}</small>
              </td>
              <td data-label="Detail">
                <small className="muted audit-detail">{entry.details ?? "—"}</small>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {log.data && shown.length === 0 && <EmptyState>No entries match.</EmptyState>}
    </div>
  );
}
