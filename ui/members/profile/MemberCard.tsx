import logoUrl from "../../assets/logo.svg";
import { formatDate } from "../../kit";
import { QrImage } from "../../kit/QrImage";
import { useApp } from "../../kit/AppContext";
import { useTitleWhenCut } from "../../kit/useTitleWhenCut";
import { Avatar } from "./Avatar";
import type { MemberDetail } from "./types";

// Past this many characters a name is set smaller, so that most fit on the card whole.
const LONG_NAME = 16;

/** The plastic-card-sized member card; its QR code checks the member in at the desk. */
export function MemberCard({ detail }: { detail: MemberDetail }) {
  const { status } = useApp();
  const { member } = detail;
  return (
    <article className="member-card" aria-label={`Member card for ${member.fullName}`}>
      <header className="member-card-head">
        <span className="member-card-logo" aria-hidden="true">
          <img src={logoUrl} width={30} height={30} alt="" draggable={false} />
        </span>
        <span className="member-card-gym">
          <strong>{status.gymName || "Ombrelin"}</strong>
          <small>Member card</small>
        </span>
      </header>
      <div className="member-card-body">
        <Avatar name={member.fullName} photo={detail.photo} size="large" />
        <div className="member-card-words">
          <strong
            className={member.fullName.length > LONG_NAME ? "member-card-name long" : "member-card-name"}
            title={member.fullName}
          >
            {member.fullName}
          </strong>
          <span>{member.memberCode}</span>
          <PlanLine name={member.planName} end={member.planEnd} />
          <span>Member since {formatDate(member.joinedAt)}</span>
        </div>
        <div className="member-card-qr">
          <span className="member-card-qr-box">
            <QrImage text={detail.cardCode} size={92} label={`QR code ${detail.cardCode}`} />
          </span>
          <code>{detail.cardCode}</code>
        </div>
      </div>
    </article>
  );
}

/**
 * The plan's name and its end date. The date moves under the name when both
 * do not fit on one line; only a name too long for a line of its own is cut,
 * never " · until " and the date, which is what the desk reads the card for.
 */
function PlanLine({ name, end }: { name: string | null; end: string | null }) {
  const [nameRef, nameTooltip] = useTitleWhenCut<HTMLSpanElement>(name ?? "");
  if (!name) return <span>No active plan</span>;
  return (
    <span className="member-card-plan">
      <span ref={nameRef} className="member-card-plan-name" title={nameTooltip}>
        {name}
      </span>{" "}
      <span className="member-card-plan-end">{`· until ${formatDate(end)}`}</span>
    </span>
  );
}
