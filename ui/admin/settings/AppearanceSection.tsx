import { SectionPlaceholder } from "./SectionPlaceholder";

export function AppearanceSection() {
  return <SectionPlaceholder title="Appearance" />;
}
