import { Bell, ChevronDown } from "lucide-react";
import { useMemo, useRef, useState } from "react";
import { Link } from "react-router";
import { isDeskStaff } from "../kit/roles";
import { sharedLoad } from "../kit/sharedLoad";
import { dashboardSummary, gatewayOverview } from "../kit/sharedLoads";
import { useAtMostEvery, useInterval } from "../kit/timing";
import type { Role } from "../kit/types";
import { useDismiss } from "../kit/useDismiss";
import { useEvent } from "../kit/useEvent";
import { shellApi } from "./api";
import { buildNotifications, type Notification, notificationsSummary, withBackupWarning } from "./notifications";

const REFRESH_MS = 60000;
// A terminal's backlog brings punches without a pause for many seconds: the
// summary (at a large gym a long read) follows them once a second rather than
// one load after the other, which kept a read thread and the page busy
// beside the desk's calls throughout.
export const PUNCH_REFRESH_GAP_MS = 1000;

// Read afresh, not from the frame's status of the sign-in: the check of the day's copy may end after it.
const appStatus = sharedLoad(() => shellApi.appStatus());

function useNotifications(role: Role): Notification[] {
  const desk = isDeskStaff(role);
  // Shared with the overview and the sidebar, so one event costs one call of each.
  const summary = dashboardSummary.use();
  const gateway = gatewayOverview.use(desk);
  const status = appStatus.use();

  const compute = () => {
    void summary.reload();
    if (desk) void gateway.reload();
    void status.reload();
  };
  useInterval(compute, REFRESH_MS);
  useEvent("attendance:punch", useAtMostEvery(compute, PUNCH_REFRESH_GAP_MS));
  useEvent("device:seen", compute);
  useEvent("device:command", compute);

  const failed = summary.error !== "" || (desk && gateway.error !== "");
  const gatewayData = desk ? gateway.data : null;
  const backupWarning = status.data?.backupWarning ?? null;
  return useMemo(() => {
    const items = failed || !summary.data || gatewayData === undefined ? [] : buildNotifications(role, summary.data, gatewayData);
    return withBackupWarning(items, backupWarning);
  }, [failed, summary.data, gatewayData, role, backupWarning]);
}

export function NotificationsStrip({ role }: { role: Role }) {
  const items = useNotifications(role);
  const [open, setOpen] = useState(false);
  const strip = useRef<HTMLDivElement>(null);
  const bar = useRef<HTMLButtonElement>(null);
  const shown = open && items.length > 0;
  useDismiss(shown, [strip], () => {
    // Closed from inside its list, the keyboard goes back to the button that opened it.
    const fromList = strip.current?.querySelector(".notifications-list")?.contains(document.activeElement);
    setOpen(false);
    if (fromList) bar.current?.focus();
  });

  return (
    <div
      className="notifications"
      ref={strip}
      data-tour="notifications"
      onBlur={(event) => {
        // The keyboard leaving the strip closes its list, as a press outside it does.
        const next = event.relatedTarget;
        if (next instanceof Node && !event.currentTarget.contains(next)) setOpen(false);
      }}
    >
      <button
        ref={bar}
        type="button"
        className="notifications-bar"
        disabled={items.length === 0}
        aria-expanded={shown}
        onClick={() => setOpen((value) => !value)}
      >
        <Bell size={16} aria-hidden="true" />
        <span className="notifications-title">Notifications</span>
        <span className="notifications-count">{items.length}</span>
        <span className="notifications-summary">{notificationsSummary(items)}</span>
        {items.length > 0 && <ChevronDown size={16} aria-hidden="true" className="notifications-chevron" />}
      </button>
      {shown && (
        <ul className="notifications-list">
          {items.map((item) => (
            <li key={item.id}>
              <Link to={item.path} className="notification" onClick={() => setOpen(false)}>
                <span className={`notification-dot tone-${item.tone}`} aria-hidden="true" />
                <span>{item.text}</span>
              </Link>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
