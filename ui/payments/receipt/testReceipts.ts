import type { ReceiptDesign, ReceiptView } from "./types";

// Small receipts and designs for this folder's tests.

export function aReceipt(change: Partial<ReceiptView> = {}): ReceiptView {
  return {
    paymentId: "p-1",
    receiptNo: "R-000128",
    status: "PAID",
    paidAt: "2026-03-04T09:15:00",
    description: "Monthly membership",
    period: { start: "2026-03-04", end: "2026-04-03" },
    amount: 5000,
    currency: "LKR",
    method: "CASH",
    reference: "TX-77",
    receivedBy: "Olu Owner",
    voidReason: null,
    member: { name: "Ada Lovelace", code: "M-0007", phone: "+94770000001", email: "ada@example.com" },
    verification: "MRR1:R-000128:AbCdEfGhIjKlMnOp",
    ...change,
  };
}

export function aDesign(change: Partial<ReceiptDesign> = {}): ReceiptDesign {
  return {
    business: {
      name: "Iron Temple Fitness",
      address: "12 Lake Road, Colombo",
      phone: "+94771234567",
      email: "desk@irontemple.lk",
      registration: "PV-4411",
    },
    logo: "data:image/png;base64,iVBORw0KGgo=",
    accent: "teal",
    defaultPaper: "A4",
    a4: {
      title: "Payment receipt",
      showQr: true,
      showMemberContact: true,
      showSignature: true,
      notes: "Fees are not refundable.",
      footer: "Thank you for training with us.",
    },
    thermal: { showLogo: true, showQr: true, showCashier: true, footer: "Thank you! See you at the gym." },
    ...change,
  };
}
