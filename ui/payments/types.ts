// Records of the payments area as the back end sends them.

export type PaymentStatus = "PENDING" | "PAID" | "VOID";

/** One listed payment (the payments list and a member's detail). */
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
  status: PaymentStatus;
  dueDate: string | null;
  paidAt: string | null;
  reference: string | null;
  notes: string | null;
  voidReason: string | null;
  createdAt: string;
}

/** What a payment dialog shows of the payment it works on. */
export type PaymentSummary = Pick<PaymentRow, "id" | "memberName" | "description" | "amount" | "currency">;

export interface PackageRow {
  id: string;
  name: string;
  price: number;
  currency: string;
  durationValue: number;
  durationUnit: string;
}

export interface SaleResult {
  subscriptionId: string;
  paymentId: string;
  startDate: string;
  endDate: string;
  receiptNo: string | null;
}
