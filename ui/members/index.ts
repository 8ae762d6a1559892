// The members area: what the workspace routes and other areas may use.

export { MembersPage, type MemberRow } from "./MembersPage";
export { MemberFormDialog, type MemberFormValues } from "./MemberFormDialog";
export { PackagesPage } from "./packages/PackagesPage";
export { MemberProfilePage } from "./profile/MemberProfilePage";
export { MemberCard } from "./profile/MemberCard";
export { MemberCardDialog } from "./profile/MemberCardDialog";
export { Avatar } from "./profile/Avatar";
export type { MemberDetail, SubscriptionRow } from "./profile/types";
