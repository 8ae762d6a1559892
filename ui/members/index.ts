// The members area: what the workspace routes and other areas may use.

export { MembersPage, type MemberRow } from "./MembersPage";
export { MemberFormDialog, type MemberFormValues } from "./MemberFormDialog";
export { PackagesPage } from "./packages/PackagesPage";
