// The attendance area: what the workspace routes and other areas may use.

export { AttendancePage } from "./AttendancePage";
export { FingerprintPage } from "./FingerprintPage";
export { FINGERPRINT_KINDS, FingerprintDialog, type FingerprintTarget } from "./FingerprintDialog";
export { attendanceApi } from "./api";
