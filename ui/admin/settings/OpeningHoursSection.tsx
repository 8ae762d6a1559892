import { SectionPlaceholder } from "./SectionPlaceholder";

export function OpeningHoursSection() {
  return <SectionPlaceholder title="Opening hours" />;
}
