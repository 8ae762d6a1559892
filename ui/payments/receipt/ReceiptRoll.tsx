import { formatAmount, formatDateTime, methodLabels } from "../../kit";
import { contactLines, periodText } from "./papers";
import { QrImage } from "../../kit/QrImage";
import type { ReceiptDesign, ReceiptView } from "./types";
import { WholeDates } from "../../kit/WholeDates";

interface ReceiptLayoutProps {
  receipt: ReceiptView;
  design: ReceiptDesign;
}

/** Label and value rows; a row without a value is left out. */
function Rows({ rows }: { rows: [string, string | null | undefined][] }) {
  const shown = rows.filter(([, value]) => Boolean(value));
  if (shown.length === 0) return null;
  return (
    <dl className="rcpt-roll-rows">
      {shown.map(([label, value]) => (
        <div key={label}>
          <dt>{label}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

/** The receipt on an 80 mm thermal roll, all in black. */
export function ReceiptRoll({ receipt, design }: ReceiptLayoutProps) {
  const { business, thermal } = design;
  const money = formatAmount(receipt.amount, receipt.currency);
  const period = periodText(receipt.period);

  return (
    <article className="receipt receipt-roll" aria-label={`Receipt ${receipt.receiptNo}`}>
      <header className="rcpt-roll-head">
        {thermal.showLogo && design.logo && <img className="rcpt-roll-logo" src={design.logo} alt="" />}
        <div className="rcpt-roll-name">{business.name}</div>
        {contactLines(business).map((line) => (
          <div key={line} className="rcpt-roll-contact">
            {line}
          </div>
        ))}
        {business.registration && <div className="rcpt-roll-contact">Reg. no. {business.registration}</div>}
      </header>
      <hr className="rcpt-roll-rule" />
      <div className="rcpt-roll-title receipt-no">Receipt {receipt.receiptNo}</div>
      <Rows
        rows={[
          ["Date", formatDateTime(receipt.paidAt)],
          ["Member", receipt.member.name],
          ["Member no.", receipt.member.code],
        ]}
      />
      <hr className="rcpt-roll-rule" />
      <div className="rcpt-roll-item">
        <div>
          <strong>
            <WholeDates text={receipt.description} />
          </strong>
          {period && <div className="rcpt-roll-period">{period}</div>}
        </div>
        <div className="rcpt-roll-item-amount">{money}</div>
      </div>
      <hr className="rcpt-roll-rule" />
      <div className="rcpt-roll-total">
        <span>Total</span>
        <span className="rcpt-roll-total-amount">{money}</span>
      </div>
      <Rows
        rows={[
          ["Paid by", receipt.method ? (methodLabels[receipt.method] ?? receipt.method) : null],
          ["Reference", receipt.reference],
          ["Cashier", thermal.showCashier ? receipt.receivedBy : null],
        ]}
      />
      {receipt.status === "VOID" && <div className="rcpt-roll-void">VOID — not valid as proof of payment</div>}
      {thermal.showQr && (
        <div className="rcpt-roll-verify">
          <QrImage
            className="rcpt-roll-qr"
            text={receipt.verification}
            size={88}
            label={`Verification code for receipt ${receipt.receiptNo}`}
          />
          <div>Scan at the front desk to verify</div>
        </div>
      )}
      {thermal.footer && <div className="rcpt-roll-footer">{thermal.footer}</div>}
    </article>
  );
}
