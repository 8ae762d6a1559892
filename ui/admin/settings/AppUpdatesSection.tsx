import { SectionPlaceholder } from "./SectionPlaceholder";

export function AppUpdatesSection() {
  return <SectionPlaceholder title="App updates" />;
}
