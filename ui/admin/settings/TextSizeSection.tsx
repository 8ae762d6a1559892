import { SectionPlaceholder } from "./SectionPlaceholder";

export function TextSizeSection() {
  return <SectionPlaceholder title="Text size & shortcuts" />;
}
