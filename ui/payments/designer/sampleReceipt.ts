import type { ReceiptView } from "../receipt";

// The made-up payment the designer's preview draws the draft on.

export function sampleReceipt(currency: string): ReceiptView {
  return {
    paymentId: "sample",
    receiptNo: "R-000128",
    status: "PAID",
    paidAt: "2026-11-26T09:42:00",
    description: "Monthly membership",
    period: { start: "2026-11-26", end: "2026-12-25" },
    amount: 4500,
    currency,
    method: "CASH",
    reference: null,
    receivedBy: "Front desk",
    voidReason: null,
    member: { name: "Nadeesha Perera", code: "M-0042", phone: "077 245 8190", email: "nadeesha.perera@example.com" },
    verification: "MRR1:R-000128:sample-preview",
  };
}
