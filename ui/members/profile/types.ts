import type { AttendanceRow } from "../../kit";
import type { PaymentRow } from "../../payments";
import type { MemberRow } from "../MembersPage";

/** One plan of the member. */
export interface SubscriptionRow {
  id: string;
  packageId: string | null;
  packageName: string;
  price: number;
  currency: string;
  startDate: string;
  endDate: string;
  status: "ACTIVE" | "CANCELLED";
  createdAt: string;
}

/** Everything the profile shows, from one `get_member` call. */
export interface MemberDetail {
  member: MemberRow;
  gender: string | null;
  dateOfBirth: string | null;
  address: string | null;
  emergencyContact: string | null;
  notes: string | null;
  photo: string | null;
  cardCode: string;
  subscriptions: SubscriptionRow[];
  payments: PaymentRow[];
  attendance: AttendanceRow[];
}
