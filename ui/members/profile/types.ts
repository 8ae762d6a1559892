// A member's profile as `get_member` gives it (declared by the back end).

export type { MemberDetail, SubscriptionRow } from "../../kit";
