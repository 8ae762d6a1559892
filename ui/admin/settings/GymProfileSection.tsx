import { SectionPlaceholder } from "./SectionPlaceholder";

export function GymProfileSection() {
  return <SectionPlaceholder title="Gym profile" />;
}
