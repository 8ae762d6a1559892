import { type KeyboardEvent, useState } from "react";
import { Link, useParams } from "react-router";
import {
  Alert,
  Badge,
  accessLabels,
  askQuestion,
  formatAmount,
  formatDate,
  formatDateTime,
  unbroken,
  isDeskStaff,
  isOwnerOrManager,
  keyName,
  planStateLabels,
  planStateTones,
  useAction,
  useLoad,
  useToast,
} from "../../kit";
import { FingerprintDialog } from "../../attendance";
import { OtherChargeDialog, SellPlanDialog } from "../../payments";
import { useApp } from "../../kit/AppContext";
import { MemberFormDialog } from "../MemberFormDialog";
import { Avatar } from "./Avatar";
import { MemberAttendanceTab } from "./MemberAttendanceTab";
import { MemberCardDialog } from "./MemberCardDialog";
import { MemberPaymentsTab } from "./MemberPaymentsTab";
import { MemberPlansTab } from "./MemberPlansTab";
import { MemberProfileTab } from "./MemberProfileTab";
import { dueCurrency } from "./rules";
import type { MemberDetail } from "./types";
import { attendanceApi } from "../../attendance";
import { membersApi } from "../api";
import "../tables.css";
import "./profile.css";

const TABS = ["plans", "payments", "attendance", "profile"] as const;
type Tab = (typeof TABS)[number];
type Dialog = "none" | "edit" | "card" | "sell" | "charge" | "fingerprint";

const tabLabel = (tab: Tab) => tab[0].toUpperCase() + tab.slice(1);

function editValues(detail: MemberDetail) {
  const { member } = detail;
  return {
    id: member.id,
    fullName: member.fullName,
    email: member.email ?? "",
    phone: member.phone ?? "",
    gender: detail.gender ?? "",
    dateOfBirth: detail.dateOfBirth ?? "",
    address: detail.address ?? "",
    emergencyContact: detail.emergencyContact ?? "",
    notes: detail.notes ?? "",
    joinedAt: member.joinedAt ?? "",
  };
}

/** Everything about one member, with the desk's actions for that member. */
export function MemberProfilePage() {
  const { id = "" } = useParams();
  const { user } = useApp();
  const handles = isDeskStaff(user.role);
  const manages = isOwnerOrManager(user.role);
  const [tab, setTab] = useState<Tab>("plans");
  const [dialog, setDialog] = useState<Dialog>("none");
  // The plan the last sale added: its row is what the sale changed, not the button pressed for it.
  const [soldPlanId, setSoldPlanId] = useState<string | null>(null);
  // Another member's profile opens on its first tab, not on the one left open before.
  const [shownId, setShownId] = useState(id);
  if (shownId !== id) {
    setShownId(id);
    setTab("plans");
    setDialog("none");
    setSoldPlanId(null);
  }
  const action = useAction();
  const toast = useToast();
  const { data: detail, error, reload } = useLoad(
    () => membersApi.getMember(id),
    [id],
  );

  if (!detail) return <section className="page">{error && <Alert tone="danger">{error}</Alert>}</section>;

  const { member } = detail;
  const close = () => setDialog("none");
  const closeAndReload = () => {
    close();
    void reload();
  };

  const checkIn = async () => {
    const event = await action.run(() => attendanceApi.manualCheckIn(member.id));
    if (!event) return;
    if (event.accessStatus === "OK") toast(`${member.fullName} checked in`);
    else toast(`Checked in — ${accessLabels[event.accessStatus ?? ""] ?? event.accessStatus}`, "warning");
    void reload();
  };

  const changeStatus = async (status: string) => {
    const done = await action.run(async () => {
      await membersApi.setMemberStatus(member.id, status);
      return true;
    });
    if (!done) return;
    toast("Member status updated");
    void reload();
  };

  const reissue = async () => {
    let confirmed = false;
    try {
      confirmed = await askQuestion("The current card will stop working at the front desk.", {
        title: "Issue a new member card?",
        kind: "warning",
        okLabel: "Issue new card",
        cancelLabel: "No",
      });
    } catch {
      confirmed = false;
    }
    if (!confirmed) return;
    const code = await action.run(() => membersApi.reissueMemberCard(member.id));
    if (code === undefined) return;
    toast("New card issued. Print it and give it to the member.");
    void reload();
  };

  const onTabKey = (event: KeyboardEvent) => {
    const key = keyName(event);
    const step = key === "ArrowRight" ? 1 : key === "ArrowLeft" ? -1 : 0;
    if (!step) return;
    event.preventDefault();
    const next = TABS[(TABS.indexOf(tab) + step + TABS.length) % TABS.length];
    setTab(next);
    document.getElementById(`profile-tab-${next}`)?.focus();
  };

  const planBadgeText = member.planName
    ? `${member.planName} · ${planStateLabels[member.planState]}`
    : planStateLabels[member.planState];

  return (
    <section className="page profile-page">
      <Link to="/members" className="back-link">
        ← Members
      </Link>

      <header className="card profile-head">
        <Avatar name={member.fullName} photo={detail.photo} size="large" />
        <div className="profile-head-words">
          <div className="profile-title">
            <h1>{member.fullName}</h1>
            <Badge tone={planStateTones[member.planState]}>{planBadgeText}</Badge>
            {member.status !== "ACTIVE" && <Badge tone="danger">{member.status.toLowerCase()}</Badge>}
          </div>
          <p className="muted profile-meta">
            {member.memberCode} · {member.phone || "no phone"} · plan ends {unbroken(formatDate(member.planEnd))} · last visit{" "}
            {unbroken(formatDateTime(member.lastVisit))}
            {member.amountDue > 0 && (
              <>
                {" "}
                {/* The separator wraps with the amount, never alone at a line's end. */}
                <span className="profile-due-part">
                  ·{" "}
                  <strong className="profile-due">{formatAmount(member.amountDue, dueCurrency(detail))} due</strong>
                </span>
              </>
            )}
          </p>
        </div>
        {handles && (
          <div className="profile-actions">
            <button type="button" className="button" onClick={() => setDialog("card")}>
              Member card
            </button>
            <button type="button" className="button" disabled={action.busy} onClick={() => void checkIn()}>
              Check in
            </button>
            <button type="button" className="button button-primary" onClick={() => setDialog("sell")}>
              Sell / renew plan
            </button>
          </div>
        )}
      </header>

      <Alert tone="danger">{action.error || (error && detail ? error : "")}</Alert>

      <div className="profile-tabs" role="tablist" aria-label="Member">
        {TABS.map((item) => (
          <button
            key={item}
            id={`profile-tab-${item}`}
            type="button"
            role="tab"
            className="segment"
            aria-selected={tab === item}
            aria-pressed={tab === item}
            aria-controls="profile-tab-panel"
            tabIndex={tab === item ? 0 : -1}
            onKeyDown={onTabKey}
            onClick={() => setTab(item)}
          >
            {tabLabel(item)}
          </button>
        ))}
      </div>

      <div id="profile-tab-panel" role="tabpanel" aria-labelledby={`profile-tab-${tab}`}>
        {tab === "plans" && <MemberPlansTab detail={detail} changedPlanId={soldPlanId} onChanged={() => void reload()} />}
        {tab === "payments" && (
          <MemberPaymentsTab
            detail={detail}
            onChanged={() => void reload()}
            onCharge={handles ? () => setDialog("charge") : undefined}
          />
        )}
        {tab === "attendance" && <MemberAttendanceTab detail={detail} />}
        {tab === "profile" && (
          <MemberProfileTab
            detail={detail}
            busy={action.busy}
            onEdit={() => setDialog("edit")}
            onStatus={(status) => void changeStatus(status)}
            onFingerprint={() => setDialog("fingerprint")}
          />
        )}
      </div>

      {dialog === "edit" && (
        <MemberFormDialog initial={editValues(detail)} initialPhoto={detail.photo} onClose={close} onSaved={closeAndReload} />
      )}
      {dialog === "card" && (
        <MemberCardDialog
          detail={detail}
          onClose={close}
          onReissue={manages ? () => void reissue() : undefined}
          busy={action.busy}
        />
      )}
      {dialog === "sell" && (
        <SellPlanDialog
          memberId={member.id}
          onClose={close}
          onDone={(sale) => {
            setSoldPlanId(sale.subscriptionId);
            closeAndReload();
          }}
        />
      )}
      {dialog === "charge" && <OtherChargeDialog memberId={member.id} onClose={close} onDone={closeAndReload} />}
      {dialog === "fingerprint" && (
        <FingerprintDialog
          target={{
            kind: "member",
            id: member.id,
            name: member.fullName,
            deviceUserId: member.deviceUserId,
            status: member.fingerprintStatus,
          }}
          onClose={closeAndReload}
        />
      )}
    </section>
  );
}
