import { ScanLine } from "lucide-react";
import { useState } from "react";
import { Link, useSearchParams } from "react-router";
import {
  Alert,
  Badge,
  DatePicker,
  EmptyState,
  SegmentedControl,
  formatAmount,
  formatDate,
  formatDateTime,
  isOwnerOrManager,
  methodLabels,
  monthStartText,
  todayText,
  useLoad,
  VirtualTableBody,
  type BadgeTone,
  WholeDates,
} from "../kit";
import { useApp } from "../kit/AppContext";
import { useFoldBelow } from "../kit/useFoldBelow";
import { ReceiptDialog, VerifyReceiptDialog } from "./receipt";
import { TakePaymentDialog } from "./TakePaymentDialog";
import { paymentTotals } from "./totals";
import type { PaymentRow, PaymentStatus } from "./types";
import { VoidPaymentDialog } from "./VoidPaymentDialog";
import { paymentsApi } from "./api";
import "./payments.css";
import { countText } from "../kit/counts";

// A row with the member name over the member number.
const ROW_HEIGHT = 59;

const STATUS_FILTERS: [string, string][] = [
  ["ALL", "All"],
  ["PAID", "Paid"],
  ["PENDING", "Unpaid"],
  ["VOID", "Void"],
];

const statusBadges: Record<PaymentStatus, [BadgeTone, string]> = {
  PAID: ["success", "paid"],
  PENDING: ["warning", "unpaid"],
  VOID: ["neutral", "void"],
};

type OpenDialog =
  | { kind: "take" | "void"; payment: PaymentRow }
  | { kind: "receipt"; paymentId: string }
  | { kind: "verify" }
  | null;

function Total({ label, amount, currency, line }: { label: string; amount: number; currency: string; line: string }) {
  return (
    <div className="card pay-total">
      <span className="pay-total-label">{label}</span>
      <strong className="pay-total-amount">{formatAmount(amount, currency)}</strong>
      <small className="muted">{line}</small>
    </div>
  );
}

/** What can be done with one payment: take it, see its receipt, void it. */
function RowActions({ row, mayVoid, open }: { row: PaymentRow; mayVoid: boolean; open: (dialog: OpenDialog) => void }) {
  return (
    <div className="pay-actions">
      {row.status === "PENDING" && (
        <button type="button" className="button button-small" onClick={() => open({ kind: "take", payment: row })}>
          Take payment
        </button>
      )}
      {row.receiptNo && (
        <button type="button" className="button button-ghost button-small" onClick={() => open({ kind: "receipt", paymentId: row.id })}>
          Receipt
        </button>
      )}
      {row.status !== "VOID" && mayVoid && (
        <button type="button" className="button button-ghost button-small pay-void" onClick={() => open({ kind: "void", payment: row })}>
          Void
        </button>
      )}
    </div>
  );
}

export function PaymentsPage() {
  const fold = useFoldBelow(1190);
  const { user } = useApp();
  const [params, setParams] = useSearchParams();
  const wanted = params.get("status");
  const status = STATUS_FILTERS.some(([value]) => value === wanted) ? wanted! : "ALL";
  // Unpaid payments are looked at across all time; the rest by this month.
  const [from, setFrom] = useState(() => (status === "PENDING" ? "" : monthStartText()));
  const [to, setTo] = useState(() => (status === "PENDING" ? "" : todayText()));
  const [dialog, setDialog] = useState<OpenDialog>(null);
  const { data, error, loading, reload } = useLoad(
    () => paymentsApi.listPayments(status, from || undefined, to || undefined),
    [status, from, to],
  );
  // Rows of an earlier filter would be read as this one's.
  const rows = error ? [] : (data ?? []);
  const totals = paymentTotals(rows);
  const mayVoid = isOwnerOrManager(user.role);

  const chooseStatus = (value: string) => {
    const next = new URLSearchParams(params);
    next.set("status", value);
    setParams(next, { replace: true });
  };
  const setRange = (first: string, last: string) => {
    setFrom(first);
    setTo(last);
  };
  const close = () => setDialog(null);

  return (
    <section className="page payments-page">
      <header className="page-head pay-head">
        <div>
          <h1>Payments</h1>
          <p className="muted">Paid payments are listed by payment date; unpaid ones by due date.</p>
        </div>
        <button type="button" className="button" onClick={() => setDialog({ kind: "verify" })}>
          <ScanLine size={17} aria-hidden="true" />
          Verify receipt
        </button>
      </header>

      <div className="pay-filters">
        <SegmentedControl
          label="Status"
          options={STATUS_FILTERS.map(([value, label]) => ({ value, label }))}
          value={status}
          onChange={chooseStatus}
          className="pay-segmented"
        />
        <div className="pay-range">
          <div className="pay-date">
            <span className="field-label">From</span>
            <DatePicker label="From" value={from} onChange={setFrom} max={to || undefined} placeholder="Any date" clearable />
          </div>
          <span className="muted pay-range-to">to</span>
          <div className="pay-date">
            <span className="field-label">To</span>
            <DatePicker label="To" value={to} onChange={setTo} min={from || undefined} placeholder="Any date" clearable />
          </div>
          <div className="pay-quick">
            <button type="button" className="button button-ghost button-small" onClick={() => setRange(todayText(), todayText())}>
              Today
            </button>
            <button type="button" className="button button-ghost button-small" onClick={() => setRange(monthStartText(), todayText())}>
              This month
            </button>
            <button type="button" className="button button-ghost button-small" onClick={() => setRange("", "")}>
              All time
            </button>
          </div>
        </div>
      </div>

      <Alert tone="danger">{error}</Alert>

      <div className="pay-totals">
        <Total label="Collected" amount={totals.collected} currency={totals.currency} line={countText(totals.paidCount, "payment", "payments")} />
        <Total label="Unpaid" amount={totals.unpaid} currency={totals.currency} line={countText(totals.unpaidCount, "charge", "charges")} />
        <Total label="Cash" amount={totals.cash} currency={totals.currency} line="for the cash drawer" />
        <Total
          label="Card / bank"
          amount={totals.cardOrBank}
          currency={totals.currency}
          line={`other: ${formatAmount(totals.other, totals.currency)}`}
        />
      </div>

      <div className="card pay-card fit-card">
        <table className={`pay-table fit-table ${fold}`} aria-rowcount={rows.length + 1}>
          <thead>
            <tr aria-rowindex={1}>
              <th>Member</th>
              <th>Description</th>
              <th>Status</th>
              <th>Date</th>
              <th>Method</th>
              <th>Receipt</th>
              <th className="numeric">Amount</th>
              <th aria-label="Actions" />
            </tr>
          </thead>
          <VirtualTableBody
            rows={rows}
            columns={8}
            estimateSize={ROW_HEIGHT}
            rowKey={(row) => row.id}
            cells={(row) => {
              const [tone, badge] = statusBadges[row.status] ?? ["neutral", row.status.toLowerCase()];
              return (
                <>
                  <td>
                    <Link className="pay-member fit-wrap" to={`/members/${row.memberId}`} title={row.memberName}>
                      {row.memberName}
                    </Link>
                    <small className="pay-small">{row.memberCode}</small>
                  </td>
                  <td className="pay-description" data-label="Description">
                    <WholeDates text={row.description} />
                    {row.voidReason && <small className="pay-small">{row.voidReason}</small>}
                  </td>
                  <td data-label="Status">
                    <Badge tone={tone}>{badge}</Badge>
                  </td>
                  <td data-label="Date">{row.status === "PAID" ? formatDateTime(row.paidAt) : formatDate(row.dueDate)}</td>
                  <td data-label="Method">{row.method ? (methodLabels[row.method] ?? row.method) : "—"}</td>
                  <td className="pay-nowrap" data-label="Receipt">{row.receiptNo ? <span className="pay-mono">{row.receiptNo}</span> : "—"}</td>
                  <td className="numeric pay-nowrap fit-keep" data-label="Amount">{formatAmount(row.amount, row.currency)}</td>
                  <td className="fit-actions">
                    <RowActions row={row} mayVoid={mayVoid} open={setDialog} />
                  </td>
                </>
              );
            }}
          />
        </table>
        {!loading && !error && rows.length === 0 && <EmptyState>No payments in this range.</EmptyState>}
      </div>

      {dialog?.kind === "take" && (
        <TakePaymentDialog
          payment={dialog.payment}
          onClose={close}
          onDone={() => {
            setDialog({ kind: "receipt", paymentId: dialog.payment.id });
            void reload();
          }}
        />
      )}
      {dialog?.kind === "void" && (
        <VoidPaymentDialog
          payment={dialog.payment}
          onClose={close}
          onDone={() => {
            close();
            void reload();
          }}
        />
      )}
      {dialog?.kind === "receipt" && <ReceiptDialog paymentId={dialog.paymentId} onClose={close} />}
      {dialog?.kind === "verify" && (
        <VerifyReceiptDialog onClose={close} onOpen={(paymentId: string) => setDialog({ kind: "receipt", paymentId })} />
      )}
    </section>
  );
}
