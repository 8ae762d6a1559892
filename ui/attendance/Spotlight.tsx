import { Badge, accessLabels, formatDate, formatTime, methodLabels } from "../kit";
import { AccessAvatar } from "./AccessAvatar";
import type { Punch } from "./types";

/** The latest check-in in large type, for the front desk. */
export function Spotlight({ punch }: { punch: Punch | null }) {
  if (!punch) {
    return (
      <div className="card att-spotlight" aria-live="polite">
        <AccessAvatar name="" large text="…" />
        <div>
          <h2>Waiting for the next scan</h2>
          <p className="muted">The latest check-in will show here in large type for the front desk.</p>
        </div>
      </div>
    );
  }
  if (punch.kind === "UNKNOWN_USER") {
    return (
      <div className="card att-spotlight tone-danger" aria-live="polite">
        <AccessAvatar name="" status="UNKNOWN" large text="?" />
        <div>
          <h2>Unknown fingerprint user #{punch.deviceUserId}</h2>
          <p className="muted">
            {formatTime(punch.scannedAt)} · not linked to a member. Link it from the member&apos;s Fingerprint panel.
          </p>
        </div>
      </div>
    );
  }
  const status = punch.accessStatus ?? "OK";
  const barred = status !== "OK";
  return (
    <div className={`card att-spotlight${barred ? " tone-danger" : ""}`} aria-live="polite">
      <AccessAvatar name={punch.memberName ?? ""} status={status} large />
      <div>
        <h2>{punch.memberName}</h2>
        <p className="muted">
          {punch.memberCode} · {formatTime(punch.scannedAt)} · {methodLabels[punch.method] ?? punch.method} · plan ends{" "}
          {formatDate(punch.planEnd)}
        </p>
        <Badge tone={barred ? "danger" : "success"}>{accessLabels[status] ?? status}</Badge>
      </div>
    </div>
  );
}
