import type { AttendanceRow } from "../../kit";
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

/** One payment of the member, as the payments list gives it. */
export interface PaymentRow {
  id: string;
  memberId: string;
  memberName: string;
  memberCode: string;
  subscriptionId: string | null;
  receiptNo: string | null;
  description: string;
  amount: number;
  currency: string;
  method: string | null;
  status: "PENDING" | "PAID" | "VOID";
  dueDate: string | null;
  paidAt: string | null;
  reference: string | null;
  notes: string | null;
  voidReason: string | null;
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
