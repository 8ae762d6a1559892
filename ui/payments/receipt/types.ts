// The receipt as the back end hands it over, and the gym's receipt design.

export interface ReceiptPeriod {
  start: string;
  end: string;
}

export interface ReceiptMember {
  name: string;
  code: string;
  phone: string | null;
  email: string | null;
}

export interface ReceiptView {
  paymentId: string;
  receiptNo: string;
  status: string;
  paidAt: string;
  description: string;
  period: ReceiptPeriod | null;
  amount: number;
  currency: string;
  method: string | null;
  reference: string | null;
  receivedBy: string | null;
  voidReason: string | null;
  member: ReceiptMember;
  verification: string;
}

export type ReceiptAccent = "navy" | "teal" | "plum" | "ember" | "graphite";
export type ReceiptPaper = "A4" | "80mm";

export interface ReceiptDesign {
  business: { name: string; address: string; phone: string; email: string; registration: string };
  logo: string | null;
  accent: ReceiptAccent;
  defaultPaper: ReceiptPaper;
  a4: { title: string; showQr: boolean; showMemberContact: boolean; showSignature: boolean; notes: string; footer: string };
  thermal: { showLogo: boolean; showQr: boolean; showCashier: boolean; footer: string };
}

export interface ReceiptAnswer {
  receipt: ReceiptView;
  design: ReceiptDesign;
}
