import { Clock } from "lucide-react";
import { useMemo } from "react";
import { Alert, type OpeningDay, TimePicker, useAction, useLoad, useToast } from "../../kit";
import { SectionHeader } from "../../kit/SectionHeader";
import { settingsApi } from "./api";

export type { OpeningDay };

/** Long weekday names in this PC's locale; 7 January 2024 was a Sunday, so index 0 is Sunday. */
export function weekdayNames(): string[] {
  const format = new Intl.DateTimeFormat(undefined, { weekday: "long" });
  return Array.from({ length: 7 }, (_, day) => format.format(new Date(2024, 0, 7 + day)));
}

// Monday first, Sunday last.
const mondayFirst = (day: number) => (day + 6) % 7;

export function OpeningHoursSection() {
  const hours = useLoad(() => settingsApi.getOpeningHours(), []);
  const action = useAction();
  const toast = useToast();
  const names = useMemo(weekdayNames, []);
  const days = hours.data ?? [];
  // Edits keep the loaded order; only the drawing is Monday first.
  const rows = days.map((entry, index) => ({ entry, index })).sort((a, b) => mondayFirst(a.entry.day) - mondayFirst(b.entry.day));

  const change = (index: number, patch: Partial<OpeningDay>) =>
    hours.setData(days.map((entry, at) => (at === index ? { ...entry, ...patch } : entry)));

  const copyToAll = ({ open, close, closed }: OpeningDay) =>
    hours.setData(days.map((entry) => ({ ...entry, open, close, closed })));

  async function save() {
    const saved = await action.run(async () => {
      await settingsApi.saveOpeningHours(days);
      return true;
    });
    if (saved) toast("Opening hours saved.");
  }

  return (
    <div className="card settings-card">
      <Alert tone="danger">{hours.error}</Alert>
      <SectionHeader
        eyebrow="Your week"
        title="Opening hours"
        icon={Clock}
        description="Shown on the overview each day. Check-ins outside these hours are still recorded."
      />
      <div className="hours-rows">
        {rows.map(({ entry, index }) => {
          const name = names[entry.day] ?? String(entry.day);
          return (
            <div key={index} className="hours-row">
              <strong className="hours-day">{name}</strong>
              <label className="check-row hours-open">
                <input type="checkbox" aria-label={`${name} open`} checked={!entry.closed} onChange={(event) => change(index, { closed: !event.target.checked })} />
                <span>Open</span>
              </label>
              <TimePicker label={`${name} opens`} value={entry.open} disabled={entry.closed} onChange={(open) => change(index, { open })} />
              <span className="muted">to</span>
              <TimePicker label={`${name} closes`} value={entry.close} disabled={entry.closed} onChange={(close) => change(index, { close })} />
              <button type="button" className="button button-ghost button-small" onClick={() => copyToAll(entry)}>
                Copy to all days
              </button>
            </div>
          );
        })}
      </div>
      <Alert tone="danger">{action.error}</Alert>
      <div className="settings-actions">
        <button type="button" className="button button-primary" disabled={action.busy || days.length === 0} onClick={() => void save()}>
          Save opening hours
        </button>
      </div>
    </div>
  );
}
