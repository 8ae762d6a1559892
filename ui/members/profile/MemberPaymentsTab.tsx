import { useState } from "react";
import { Badge, EmptyState, formatAmount, formatDate, formatDateTime, WholeDates } from "../../kit";
import { TakePaymentDialog, type PaymentRow } from "../../payments";
import { ReceiptDialog } from "../../payments/receipt";
import { useFoldBelow } from "../../kit/useFoldBelow";
import type { MemberDetail } from "./types";

interface MemberPaymentsTabProps {
  detail: MemberDetail;
  onChanged: () => void;
  /** Absent for those who do not handle members' money. */
  onCharge?: () => void;
}

const statusTone = (status: string) => (status === "PAID" ? "success" : status === "PENDING" ? "warning" : "neutral");

/** The member's latest payments, with taking payment and receipts for the desk. */
export function MemberPaymentsTab({ detail, onChanged, onCharge }: MemberPaymentsTabProps) {
  const [paying, setPaying] = useState<PaymentRow | null>(null);
  const [receiptFor, setReceiptFor] = useState<string | null>(null);
  const acts = onCharge !== undefined;
  const fold = useFoldBelow(1100);

  return (
    <section className="card flush-card fit-card" aria-labelledby="payments-card-title">
      <header className="profile-card-head flush-head">
        <h2 id="payments-card-title">Payments</h2>
        {onCharge && (
          <button type="button" className="button button-small" onClick={onCharge}>
            + Other charge
          </button>
        )}
      </header>
      {detail.payments.length === 0 ? (
        <EmptyState>No payments yet.</EmptyState>
      ) : (
        <table className={`data-table fit-table member-payments-table ${fold}`}>
          <thead>
            <tr>
              <th>Description</th>
              <th>Status</th>
              <th>Date</th>
              <th>Receipt</th>
              <th className="numeric">Amount</th>
              <th className="actions">
                <span className="visually-hidden">Actions</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {detail.payments.map((payment) => (
              <tr key={payment.id}>
                <td>
                  <WholeDates text={payment.description} />
                  {payment.voidReason && <small className="small-muted">{payment.voidReason}</small>}
                </td>
                <td data-label="Status">
                  <Badge tone={statusTone(payment.status)}>{payment.status.toLowerCase()}</Badge>
                </td>
                <td data-label="Date">
                  {payment.status === "PAID" ? formatDateTime(payment.paidAt) : `due ${formatDate(payment.dueDate)}`}
                </td>
                <td className="fit-nowrap" data-label="Receipt">
                  <span className="mono receipt-no">{payment.receiptNo ?? "—"}</span>
                </td>
                <td className="numeric fit-keep" data-label="Amount">
                  {formatAmount(payment.amount, payment.currency)}
                </td>
                <td className="fit-actions">
                  {acts && payment.status === "PENDING" && (
                    <button type="button" className="button button-small button-primary" onClick={() => setPaying(payment)}>
                      Take payment
                    </button>
                  )}
                  {acts && payment.receiptNo && (
                    <button type="button" className="button button-small" onClick={() => setReceiptFor(payment.id)}>
                      Receipt
                    </button>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {paying && (
        <TakePaymentDialog
          payment={paying}
          onClose={() => setPaying(null)}
          onDone={() => {
            setReceiptFor(paying.id);
            setPaying(null);
            onChanged();
          }}
        />
      )}
      {receiptFor && <ReceiptDialog paymentId={receiptFor} onClose={() => setReceiptFor(null)} />}
    </section>
  );
}
