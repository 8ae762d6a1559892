// The staff area: the staff screen and the account section of the settings.

export { StaffPage } from "./StaffPage";
export { AccountSecuritySection } from "./AccountSecuritySection";
