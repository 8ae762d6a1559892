import type { MemberHit } from "./types";

/** The manual search's results, each with its check-in button. */
export function MemberHits({ hits, busy, onCheckIn }: { hits: MemberHit[]; busy: boolean; onCheckIn: (member: MemberHit) => void }) {
  if (hits.length === 0) return null;
  return (
    <ul className="att-results">
      {hits.map((member) => (
        <li key={member.id}>
          <div className="att-who">
            <strong>{member.fullName}</strong>
            <small className="muted">
              {member.memberCode} · {member.planName ?? "no plan"}
            </small>
          </div>
          <button type="button" className="button button-primary button-small" disabled={busy} onClick={() => onCheckIn(member)}>
            Check in
          </button>
        </li>
      ))}
    </ul>
  );
}
