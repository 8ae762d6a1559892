import { Bell, ChevronDown } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { Link } from "react-router";
import { api } from "../kit/api";
import { isDeskStaff } from "../kit/roles";
import { useInterval } from "../kit/timing";
import type { Role } from "../kit/types";
import { useDismiss } from "../kit/useDismiss";
import { useEvent } from "../kit/useEvent";
import { buildNotifications, type Notification, notificationsSummary } from "./notifications";

const REFRESH_MS = 60000;

function useNotifications(role: Role): Notification[] {
  const [items, setItems] = useState<Notification[]>([]);
  const latestAsk = useRef(0);

  const compute = useCallback(() => {
    const ask = ++latestAsk.current;
    const desk = isDeskStaff(role);
    Promise.all([api.dashboard(), desk ? api.gatewayOverview() : Promise.resolve(null)])
      .then(([summary, gateway]) => buildNotifications(role, summary, gateway))
      .catch(() => [])
      .then((next) => {
        // An older answer arriving late must not replace a newer one.
        if (ask === latestAsk.current) setItems(next);
      });
  }, [role]);

  useEffect(compute, [compute]);
  useInterval(compute, REFRESH_MS);
  useEvent("attendance:punch", compute);
  useEvent("device:seen", compute);
  useEvent("device:command", compute);
  useEffect(() => () => void ++latestAsk.current, []);
  return items;
}

export function NotificationsStrip({ role }: { role: Role }) {
  const items = useNotifications(role);
  const [open, setOpen] = useState(false);
  const strip = useRef<HTMLDivElement>(null);
  const shown = open && items.length > 0;
  useDismiss(shown, [strip], () => setOpen(false));

  return (
    <div className="notifications" ref={strip} data-tour="notifications">
      <button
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
