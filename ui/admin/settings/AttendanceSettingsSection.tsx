import { SectionPlaceholder } from "./SectionPlaceholder";

export function AttendanceSettingsSection() {
  return <SectionPlaceholder title="Attendance & fingerprint" />;
}
