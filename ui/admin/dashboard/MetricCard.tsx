import type { LucideIcon } from "lucide-react";
import type { ReactNode } from "react";

/** One figure of the day with its label, icon and a note under it. */
export function MetricCard({ label, value, note, icon: Icon }: { label: string; value: ReactNode; note: ReactNode; icon: LucideIcon }) {
  return (
    <article className="dash-metric" aria-label={label}>
      <div className="dash-metric-head">
        <span className="dash-metric-label">{label}</span>
        <span className="dash-metric-icon" aria-hidden="true">
          <Icon size={18} />
        </span>
      </div>
      <strong className="dash-metric-value">{value}</strong>
      <small className="dash-metric-note">{note}</small>
    </article>
  );
}
