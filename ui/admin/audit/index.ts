export { AuditTrailSection } from "./AuditTrailSection";
export { GettingStartedSection } from "./GettingStartedSection";
export { UserGuideSection } from "./UserGuideSection";
