import type { PaymentRow } from "./types";

export interface PaymentTotals {
  currency: string;
  collected: number;
  paidCount: number;
  unpaid: number;
  unpaidCount: number;
  cash: number;
  cardOrBank: number;
  other: number;
}

const FALLBACK_CURRENCY = "LKR";

/** Sums of the rows on screen; void payments count nowhere. */
export function paymentTotals(rows: readonly PaymentRow[]): PaymentTotals {
  const totals: PaymentTotals = {
    currency: rows[0]?.currency ?? FALLBACK_CURRENCY,
    collected: 0,
    paidCount: 0,
    unpaid: 0,
    unpaidCount: 0,
    cash: 0,
    cardOrBank: 0,
    other: 0,
  };
  for (const row of rows) {
    if (row.status === "PENDING") {
      totals.unpaid += row.amount;
      totals.unpaidCount += 1;
    } else if (row.status === "PAID") {
      totals.collected += row.amount;
      totals.paidCount += 1;
      if (row.method === "CASH") totals.cash += row.amount;
      else if (row.method === "CARD" || row.method === "BANK_TRANSFER") totals.cardOrBank += row.amount;
      else totals.other += row.amount;
    }
  }
  return totals;
}
