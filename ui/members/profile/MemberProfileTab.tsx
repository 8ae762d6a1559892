import type { ReactNode } from "react";
import { Badge, formatDate, isDeskStaff, isOwnerOrManager } from "../../kit";
import { useApp } from "../../kit/AppContext";
import type { MemberDetail } from "./types";

interface MemberProfileTabProps {
  detail: MemberDetail;
  busy: boolean;
  onEdit: () => void;
  onStatus: (status: string) => void;
  onFingerprint: () => void;
}

const STATUS_BUTTONS: { status: string; label: string; danger?: boolean }[] = [
  { status: "ACTIVE", label: "Reactivate" },
  { status: "SUSPENDED", label: "Suspend", danger: true },
  { status: "INACTIVE", label: "Mark inactive" },
];

const fingerprintTone = (status: string | null) =>
  status === "FAILED" ? "danger" : status === "PENDING" ? "warning" : "success";

function Term({ label, children }: { label: string; children: ReactNode }) {
  return (
    <>
      <dt>{label}</dt>
      <dd>{children || "—"}</dd>
    </>
  );
}

/** The member's own details and fingerprint, side by side. */
export function MemberProfileTab({ detail, busy, onEdit, onStatus, onFingerprint }: MemberProfileTabProps) {
  const { user } = useApp();
  const handles = isDeskStaff(user.role);
  const manages = isOwnerOrManager(user.role);
  const { member } = detail;

  return (
    <div className="profile-cards">
      <section className="card" aria-labelledby="profile-card-title">
        <header className="profile-card-head">
          <h2 id="profile-card-title">Profile</h2>
          {handles && (
            <button type="button" className="button button-small" onClick={onEdit}>
              Edit
            </button>
          )}
        </header>
        <dl className="profile-terms">
          <Term label="Email">{member.email}</Term>
          <Term label="Phone">{member.phone}</Term>
          <Term label="Gender">{detail.gender?.toLowerCase()}</Term>
          <Term label="Date of birth">{detail.dateOfBirth && formatDate(detail.dateOfBirth)}</Term>
          <Term label="Joined">{formatDate(member.joinedAt)}</Term>
          <Term label="Address">{detail.address}</Term>
          <Term label="Emergency">{detail.emergencyContact}</Term>
          <Term label="Notes">{detail.notes && <span className="profile-notes">{detail.notes}</span>}</Term>
        </dl>
        {manages && (
          <div className="profile-status-buttons">
            {STATUS_BUTTONS.filter((button) => button.status !== member.status).map((button) => (
              <button
                key={button.status}
                type="button"
                className={button.danger ? "button button-small button-danger" : "button button-small"}
                disabled={busy}
                onClick={() => onStatus(button.status)}
              >
                {button.label}
              </button>
            ))}
          </div>
        )}
      </section>

      <section className="card" aria-labelledby="fingerprint-card-title">
        <header className="profile-card-head">
          <h2 id="fingerprint-card-title">Fingerprint</h2>
          {handles && (
            <button type="button" className="button button-small" onClick={onFingerprint}>
              {member.deviceUserId ? "Manage" : "Set up"}
            </button>
          )}
        </header>
        {member.deviceUserId ? (
          <dl className="profile-terms">
            <Term label="Machine user no.">{member.deviceUserId}</Term>
            <Term label="Status">
              {member.fingerprintStatus && (
                <Badge tone={fingerprintTone(member.fingerprintStatus)}>{member.fingerprintStatus.toLowerCase()}</Badge>
              )}
            </Term>
          </dl>
        ) : (
          <p className="muted">Not set up. Enrol the member's finger on the machine, or link a user number already on it.</p>
        )}
      </section>
    </div>
  );
}
