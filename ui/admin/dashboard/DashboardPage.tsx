import { CalendarClock, ClipboardCheck, CreditCard, Plus, Wallet } from "lucide-react";
import { Link } from "react-router";
import { useApp } from "../../kit/AppContext";
import { Alert, dashboardSummary, formatAmount, isDeskStaff, useClock, useEvent } from "../../kit";
import { AnalogClock } from "./AnalogClock";
import { MembershipCard } from "./MembershipCard";
import { MetricCard } from "./MetricCard";
import { TrendCard } from "./TrendCard";
import type { OpeningDay } from "./types";
import "./dashboard.css";
import { countText } from "../../kit/counts";

const MINUTE = 60000;

export function hoursText(hours: OpeningDay | null | undefined): string {
  if (!hours) return "Opening hours not set";
  if (hours.closed) return "Closed today";
  return `Open ${hours.open}–${hours.close}`;
}


/** The front desk's first screen: today's figures, live as members scan in. */
export function DashboardPage() {
  const { status, user } = useApp();
  // The date turns over at midnight without a reload.
  const today = useClock(MINUTE);
  // The notifications strip shows the same summary: one call serves both.
  const summary = dashboardSummary.use();
  useEvent("attendance:punch", () => void summary.reload());
  const data = summary.data;
  const hours = hoursText(data?.todayHours);

  return (
    <section className="page dash-page">
      <header className="page-head dash-head">
        <div>
          <p className="eyebrow">{status.gymName} / workspace</p>
          <h1>Daily overview</h1>
          <p className="muted">Check-ins, renewals and money in, for today.</p>
        </div>
        <div className="dash-head-actions">
          <Link className="button" to="/attendance">
            <ClipboardCheck size={16} aria-hidden="true" />
            Live attendance
          </Link>
          {isDeskStaff(user.role) && (
            <Link className="button button-primary" to="/members?new=1">
              <Plus size={16} aria-hidden="true" />
              New member
            </Link>
          )}
        </div>
      </header>

      <section className="dash-hero" data-tour="hero">
        <div className="dash-hero-text">
          <p className="dash-hero-eyebrow">
            <span className="dash-dot" aria-hidden="true" />
            Daily workspace
          </p>
          <h2>{today.toLocaleDateString(undefined, { weekday: "long", month: "long", day: "numeric" })}</h2>
          <p className="dash-hero-line">
            {data ? `${countText(data.checkInsToday, "check-in", "check-ins")} so far · ${hours}` : hours}
          </p>
        </div>
        <AnalogClock />
      </section>

      {/* A failed reload leaves the last figures in place under the message. */}
      <Alert tone="danger">{summary.error}</Alert>

      {data && (
        <>
          <div className="dash-metrics">
            <MetricCard
              label="Check-ins today"
              value={data.checkInsToday}
              note={`${data.unknownPunchesToday} unlinked scans`}
              icon={ClipboardCheck}
            />
            <MetricCard
              label="Plans ending soon"
              value={data.expiringSoon}
              note={`${data.expired} already expired`}
              icon={CalendarClock}
            />
            <MetricCard
              label="Collected today"
              value={formatAmount(data.collectedToday, data.currency)}
              note={`${formatAmount(data.collectedMonth, data.currency)} this month`}
              icon={Wallet}
            />
            <MetricCard
              label="Payments due"
              value={formatAmount(data.pendingAmount, data.currency)}
              note={`${data.pendingCount} unpaid`}
              icon={CreditCard}
            />
          </div>
          <div className="dash-cards">
            <TrendCard last7Days={data.last7Days} last30Days={data.last30Days} />
            <MembershipCard summary={data} />
          </div>
        </>
      )}
    </section>
  );
}
