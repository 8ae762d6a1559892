import { formatAmount, formatDateTime } from "../kit/format";
import { isDeskStaff } from "../kit/roles";
import type { GatewayHealth, Role, SummaryCounts } from "../kit/types";
import { countText } from "../kit/counts";

export interface Notification {
  id: string;
  tone: "danger" | "warning" | "info";
  text: string;
  path: string;
}


/** What needs attention, most urgent first; only desk roles see the desk's items. */
export function buildNotifications(role: Role, summary: SummaryCounts, gateway: GatewayHealth | null): Notification[] {
  const items: Notification[] = [];
  // What was entered after that time is gone: everyone working today should know.
  if (summary.updateDidNotStart) {
    items.push({
      id: "update-did-not-start",
      tone: "warning",
      text: `The update did not start: the data of ${formatDateTime(summary.updateDidNotStart)} was put back`,
      path: "/settings/updates",
    });
  }
  if (isDeskStaff(role)) {
    if (gateway && gateway.status.state !== "RUNNING") {
      items.push({
        id: "gateway",
        tone: "danger",
        text: `Fingerprint gateway is not running: ${gateway.status.message}`,
        path: "/devices",
      });
    }
    if (summary.unknownPunchesToday > 0) {
      items.push({
        id: "unknown-scans",
        tone: "warning",
        text: `${countText(summary.unknownPunchesToday, "scan", "scans")} today from machine users not linked to a member`,
        path: "/devices",
      });
    }
    if (summary.pendingCount > 0) {
      items.push({
        id: "unpaid",
        tone: "warning",
        text: `${countText(summary.pendingCount, "unpaid charge", "unpaid charges")} due (${formatAmount(summary.pendingAmount, summary.currency)})`,
        path: "/payments?status=PENDING",
      });
    }
  }
  if (summary.expiringSoon > 0) {
    items.push({
      id: "expiring",
      tone: "info",
      text: `${countText(summary.expiringSoon, "member plan ends", "member plans end")} within 7 days`,
      path: "/members?plan=EXPIRING",
    });
  }
  return items;
}

/** Start-up's automatic copy failed its check: first of all, and shown even when the day's summary cannot be read. */
export function withBackupWarning(items: Notification[], warning: string | null): Notification[] {
  if (!warning) return items;
  return [{ id: "backup-check", tone: "danger", text: warning, path: "/settings/backups" }, ...items];
}

export function notificationsSummary(items: Notification[]): string {
  if (items.length === 0) return "All caught up";
  const urgent = items.filter((item) => item.tone !== "info").length;
  if (urgent === 0) return "For your information";
  return `${countText(urgent, "needs", "need")} attention`;
}
