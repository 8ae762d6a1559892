import { useState } from "react";
import { Link } from "react-router";
import { SegmentedControl } from "../../kit";
import { TrendChart } from "./TrendChart";
import type { DayCount } from "./types";
import { countText } from "../../kit/counts";

type Range = "week" | "month";

const ranges: { id: Range; label: string; days: number }[] = [
  { id: "week", label: "This week", days: 7 },
  { id: "month", label: "30 days", days: 30 },
];

/** Member check-ins of the last week or month; always starts on the week. */
export function TrendCard({ last7Days, last30Days }: { last7Days: DayCount[]; last30Days: DayCount[] }) {
  const [range, setRange] = useState<Range>("week");
  const points = range === "week" ? last7Days : last30Days;
  const total = points.reduce((sum, day) => sum + day.count, 0);
  const shown = ranges.find((item) => item.id === range)!;
  return (
    <article className="card dash-trend">
      <div className="dash-card-head">
        <div>
          <p className="eyebrow">Attendance trends</p>
          <h2>Member check-ins</h2>
          <small className="muted">
            {countText(total, "check-in", "check-ins")} in the last {countText(shown.days, "day", "days")}
          </small>
        </div>
        <SegmentedControl label="Range" options={ranges.map((item) => ({ value: item.id, label: item.label }))} value={range} onChange={setRange} />
      </div>
      <p className="dash-legend">
        <span className="dash-dot" aria-hidden="true" />
        Check-ins
      </p>
      <TrendChart points={points} />
      <footer className="dash-trend-foot">
        <small className="muted">Updates live as members scan</small>
        <Link to="/attendance">View attendance register</Link>
      </footer>
    </article>
  );
}
