import { memo, useLayoutEffect, useRef, useState } from "react";
import { Link, useNavigate } from "react-router";
import { useApp } from "../kit/AppContext";
import {
  Badge,
  EmptyState,
  accessLabels,
  dashboardSummary,
  formatTime,
  isDeskStaff,
  methodLabels,
  useEvent,
  useVirtualRows,
  type AttendanceRow,
} from "../kit";
import { ManualCheckIn } from "./ManualCheckIn";
import { QrCheckIn } from "./QrCheckIn";
import { Spotlight } from "./Spotlight";
import { AccessAvatar } from "./AccessAvatar";
import type { Punch } from "./types";
import { ATTENDANCE_LIST_CAP } from "./api";
import { useTodayCheckIns } from "./useTodayCheckIns";
import { countText } from "../kit/counts";

const MAX_UNKNOWN = 20;

/**
 * In a window too short for the page head, the spotlight and both desk forms
 * together, the page opens scrolled to the spotlight, so the desk sees the
 * last scan and can type at once; the head is a scroll away.
 */
function showDeskOnOpening(live: HTMLElement | null) {
  const area = live?.closest<HTMLElement>(".page-area");
  const fields = live?.querySelectorAll<HTMLElement>(".att-desk input");
  const search = fields?.[fields.length - 1];
  if (!live || !area || !search) return;
  const view = area.getBoundingClientRect();
  if (search.getBoundingClientRect().bottom <= view.bottom) return;
  area.scrollTop += live.getBoundingClientRect().top - view.top;
}
const ROW_HEIGHT = 61;

// A punch moves every drawn row down by one: a row's own content is drawn again only when its check-in changes.
const CheckInRow = memo(function CheckInRow({ row }: { row: AttendanceRow }) {
  return (
    <>
      <AccessAvatar name={row.memberName} status={row.accessStatus} />
      <div className="att-who">
        <Link to={`/members/${row.memberId}`}>{row.memberName}</Link>
        <small className="muted">
          {row.memberCode} · {methodLabels[row.method] ?? row.method}
        </small>
      </div>
      <Badge tone={row.accessStatus === "OK" ? "success" : "danger"}>{accessLabels[row.accessStatus] ?? row.accessStatus}</Badge>
      <span className="att-time">{formatTime(row.scannedAt)}</span>
    </>
  );
});

/**
 * The day's heading. A full list is cut at the cap, so the day's count comes
 * from the summary (loaded anyway for the notifications strip) rather than
 * the list's length; every punch reloads that summary, and its answer
 * redraws this heading alone rather than the whole tab.
 */
function TodayHeading({ rows }: { rows: AttendanceRow[] | undefined }) {
  const listed = rows?.length ?? 0;
  const capped = listed >= ATTENDANCE_LIST_CAP;
  const summary = dashboardSummary.use(capped);
  const dayCount = capped ? Math.max(listed, summary.data?.checkInsToday ?? 0) : listed;
  // Until the day's list is in, no count: it would say there is none.
  return <h2 className="card-title">{rows === undefined ? "Today" : `Today · ${countText(dayCount, "check-in", "check-ins")}`}</h2>;
}

export function LiveTab() {
  const { user } = useApp();
  const [spotlight, setSpotlight] = useState<Punch | null>(null);
  const [unknown, setUnknown] = useState<Punch[]>([]);
  const today = useTodayCheckIns();

  useEvent("attendance:punch", (punch) => {
    if (punch.kind !== "CHECKED_IN" && punch.kind !== "UNKNOWN_USER") return;
    setSpotlight(punch);
    if (punch.kind === "UNKNOWN_USER") setUnknown((list) => [punch, ...list].slice(0, MAX_UNKNOWN));
    today.heardPunch(punch);
  });

  const rows = today.rows ?? [];
  const navigate = useNavigate();
  const live = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => showDeskOnOpening(live.current), []);
  const list = useVirtualRows<HTMLUListElement>({
    count: rows.length,
    estimateSize: ROW_HEIGHT,
    onOpen: (index) => navigate(`/members/${rows[index].memberId}`),
  });
  return (
    <div className="att-live" ref={live}>
      <Spotlight punch={spotlight} />
      <div className="att-side">
        {isDeskStaff(user.role) && (
          <div className="att-desk">
            <QrCheckIn onCheckedIn={today.reload} />
            <ManualCheckIn onCheckedIn={today.reload} />
          </div>
        )}
        {unknown.length > 0 && (
          <div className="card">
            <h2 className="card-title">Unknown scans this session</h2>
            <ul className="att-unknown">
              {unknown.map((punch, index) => (
                <li key={`${index}-${punch.deviceUserId}-${punch.scannedAt}`}>
                  <span>Machine user #{punch.deviceUserId}</span>
                  <span className="att-time">{formatTime(punch.scannedAt)}</span>
                </li>
              ))}
            </ul>
            <Link className="button button-ghost button-small" to="/devices">
              Link users
            </Link>
          </div>
        )}
      </div>
      <div className="card att-today-card">
        {/* Until the day's list is in, no empty-list text either. */}
        <TodayHeading rows={today.rows} />
        {today.rows === undefined ? null : rows.length === 0 ? (
          <EmptyState>No check-ins yet today.</EmptyState>
        ) : (
          <div className="att-today-box">
            <ul className="att-today" ref={list.bodyRef}>
              {list.segments.map((segment) => {
                if (segment.kind === "gap") {
                  return <li key={segment.key} className="virtual-gap" aria-hidden="true" style={{ height: segment.size, padding: 0, border: 0 }} />;
                }
                const row = rows[segment.index];
                return (
                  <li key={row.id} {...list.rowProps(segment.index)} aria-posinset={segment.index + 1} aria-setsize={rows.length}>
                    <CheckInRow row={row} />
                  </li>
                );
              })}
            </ul>
          </div>
        )}
      </div>
    </div>
  );
}
