import { Badge, type BadgeTone } from "./pieces";

export type StatusLabels = Record<string, { label: string; tone: BadgeTone }>;

/** A status as its label and tone; an unknown status shows as itself. */
export function StatusBadge({ status, labels }: { status: string; labels: StatusLabels }) {
  const shown = labels[status] ?? { label: status, tone: "neutral" };
  return <Badge tone={shown.tone}>{shown.label}</Badge>;
}
