import { SectionPlaceholder } from "./SectionPlaceholder";

export function BackupsSection() {
  return <SectionPlaceholder title="Backups & recovery" />;
}
