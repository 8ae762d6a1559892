import { Link } from "react-router";
import { Badge, EmptyState, accessLabels, formatTime } from "../../kit";
import type { Summary } from "./types";
import { countText } from "../../kit/counts";

const DESK_LINES = 6;

/** Share of active members with a running plan, as a whole percentage. */
export function coveredPercent(withPlan: number, total: number): number {
  return total === 0 ? 0 : Math.round((withPlan / total) * 100);
}

/** The state of the members' plans and the newest check-ins of the day. */
export function MembershipCard({ summary }: { summary: Summary }) {
  const { membersWithPlan, expiringSoon, expired, totalMembers } = summary;
  const percent = coveredPercent(membersWithPlan, totalMembers);
  const renewals = expiringSoon + expired;
  return (
    <article className="card dash-membership">
      <p className="eyebrow">Membership health</p>
      <h2>{renewals === 0 ? "Every plan is current" : `${countText(renewals, "plan needs", "plans need")} a renewal`}</h2>
      <div className="dash-badges">
        <Badge tone="success">
          <span className="dash-badge-dot" aria-hidden="true" />
          {countText(membersWithPlan, "active plan", "active plans")}
        </Badge>
        <Badge tone="warning">
          <span className="dash-badge-dot" aria-hidden="true" />
          {expiringSoon} ending soon
        </Badge>
        <Badge tone="danger">
          <span className="dash-badge-dot" aria-hidden="true" />
          {expired} expired
        </Badge>
      </div>
      <div className="dash-coverage">
        <div className="dash-coverage-head">
          <span>Members with an active plan</span>
          <strong>{percent}%</strong>
        </div>
        <div
          className="dash-meter"
          role="meter"
          aria-label="Members with an active plan"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={percent}
        >
          <span style={{ width: `${percent}%` }} />
        </div>
        <div className="dash-coverage-foot muted">
          <span>{membersWithPlan} covered</span>
          <span>{countText(totalMembers, "active member", "active members")}</span>
        </div>
      </div>
      <div className="dash-plan-links">
        <Link className="button button-small" to="/members?plan=EXPIRING">
          Ending soon
        </Link>
        <Link className="button button-small" to="/members?plan=EXPIRED">
          Expired
        </Link>
      </div>
      <h3 className="dash-desk-title">Today at the desk</h3>
      {summary.recent.length === 0 ? (
        <EmptyState>No check-ins yet today.</EmptyState>
      ) : (
        <ul className="dash-desk">
          {summary.recent.slice(0, DESK_LINES).map((row) => (
            <li key={row.id}>
              <Link to={`/members/${row.memberId}`}>{row.memberName}</Link>
              <span className="dash-desk-right">
                {row.accessStatus !== "OK" && <Badge tone="danger">{accessLabels[row.accessStatus] ?? row.accessStatus}</Badge>}
                <span className="muted">{formatTime(row.scannedAt)}</span>
              </span>
            </li>
          ))}
        </ul>
      )}
    </article>
  );
}
