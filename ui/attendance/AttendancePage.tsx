import { useState } from "react";
import { SegmentedControl } from "../kit";
import { HistoryTab } from "./HistoryTab";
import { LiveTab } from "./LiveTab";
import "./attendance.css";

type Tab = "live" | "history";

const tabs: { id: Tab; label: string }[] = [
  { id: "live", label: "Live" },
  { id: "history", label: "History" },
];

export function AttendancePage() {
  const [tab, setTab] = useState<Tab>("live");
  return (
    <section className="page att-page">
      <header className="page-head att-head">
        <div className="att-head-words">
          <h1>Attendance</h1>
          <p className="muted">Fingerprint scans and QR card check-ins appear here instantly, even when the window is closed to the tray.</p>
        </div>
        <SegmentedControl label="View" options={tabs.map((item) => ({ value: item.id, label: item.label }))} value={tab} onChange={setTab} />
      </header>
      {/* Switching unmounts the other tab, so the Live tab starts afresh. */}
      {tab === "live" ? <LiveTab /> : <HistoryTab />}
    </section>
  );
}
