import { useId } from "react";
import { GRID_LEFT, GRID_RIGHT, LABEL_Y, VIEW_HEIGHT, VIEW_WIDTH, dayLabel, trendGeometry } from "./trend";
import type { DayCount } from "./types";

/** Check-ins per day as a smooth line over a four-step grid. */
export function TrendChart({ points }: { points: readonly DayCount[] }) {
  const gradient = useId();
  const chart = trendGeometry(points);
  return (
    <svg
      className="dash-chart"
      viewBox={`0 0 ${VIEW_WIDTH} ${VIEW_HEIGHT}`}
      role="img"
      aria-label={`Check-ins per day: ${chart.total} in total`}
    >
      <defs>
        <linearGradient id={gradient} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0%" stopColor="var(--accent)" stopOpacity={0.32} />
          <stop offset="100%" stopColor="var(--accent)" stopOpacity={0} />
        </linearGradient>
      </defs>
      <g className="dash-chart-grid">
        {chart.grid.map((line) => (
          <g key={line.value}>
            <line x1={GRID_LEFT} x2={GRID_RIGHT} y1={line.y} y2={line.y} strokeDasharray="3 5" />
            <text x={0} y={line.y + 4}>
              {line.value}
            </text>
          </g>
        ))}
      </g>
      <path className="dash-chart-area" d={chart.area} fill={`url(#${gradient})`} />
      <path
        className="dash-chart-line"
        d={chart.line}
        fill="none"
        strokeWidth={2.5}
        strokeLinecap="round"
        strokeLinejoin="round"
      />
      {chart.showDots &&
        chart.points.map((point) => (
          <circle key={point.day.date} className="dash-chart-dot" cx={point.x} cy={point.y} r={3.5} strokeWidth={2} />
        ))}
      <g className="dash-chart-days">
        {chart.labelled.map((i) => (
          <text key={chart.points[i].day.date} x={chart.points[i].x} y={LABEL_Y} textAnchor="middle">
            {dayLabel(chart.points[i].day.date, !chart.showDots)}
          </text>
        ))}
      </g>
    </svg>
  );
}
