import type { CSSProperties } from "react";
import { formatAmount, formatDateTime, methodLabels } from "../../kit";
import { accentOf, contactLines, periodText } from "./papers";
import { QrImage } from "../../kit/QrImage";
import type { ReceiptDesign, ReceiptView } from "./types";
import { WholeDates } from "../../kit/WholeDates";

interface ReceiptLayoutProps {
  receipt: ReceiptView;
  design: ReceiptDesign;
}

/** The receipt on an A4 sheet, in the design's accent colour. */
export function ReceiptA4({ receipt, design }: ReceiptLayoutProps) {
  const accent = accentOf(design.accent);
  const { business, a4 } = design;
  const money = formatAmount(receipt.amount, receipt.currency);
  const contact = contactLines(business);
  const memberContact = a4.showMemberContact
    ? [receipt.member.phone, receipt.member.email].filter((value): value is string => Boolean(value))
    : [];
  const colours = { "--rcpt-accent": accent.ink, "--rcpt-tint": accent.soft } as CSSProperties;

  return (
    <article className="receipt receipt-a4" style={colours} aria-label={`${a4.title} ${receipt.receiptNo}`}>
      <div className="rcpt-a4-spine" aria-hidden="true">
        <span>{receipt.receiptNo}</span>
      </div>
      <div className="rcpt-a4-page">
        <header className="rcpt-a4-head">
          <div className="rcpt-a4-business">
            {design.logo && <img className="rcpt-a4-logo" src={design.logo} alt="" />}
            <div>
              <div className="rcpt-a4-name">{business.name}</div>
              {contact.map((line) => (
                <div key={line} className="rcpt-a4-contact">
                  {line}
                </div>
              ))}
              {business.registration && (
                <div className="rcpt-a4-contact">Registration no. {business.registration}</div>
              )}
            </div>
          </div>
          <div className="rcpt-a4-heading">
            <div className="rcpt-a4-title">{a4.title}</div>
            <dl className="rcpt-a4-facts">
              <div>
                <dt>Receipt no.</dt>
                <dd className="receipt-no">{receipt.receiptNo}</dd>
              </div>
              <div>
                <dt>Paid on</dt>
                <dd>{formatDateTime(receipt.paidAt)}</dd>
              </div>
            </dl>
          </div>
        </header>

        <section className="rcpt-a4-parties">
          <div>
            <h3>Received from</h3>
            <div className="rcpt-a4-member">{receipt.member.name}</div>
            <div>Member no. {receipt.member.code}</div>
            {memberContact.map((value) => (
              <div key={value}>{value}</div>
            ))}
          </div>
          <div>
            <h3>Payment</h3>
            <strong>{receipt.method ? (methodLabels[receipt.method] ?? receipt.method) : "Payment"}</strong>
            {receipt.reference && <div>Reference {receipt.reference}</div>}
            {receipt.receivedBy && <div>Received by {receipt.receivedBy}</div>}
          </div>
        </section>

        <table className="rcpt-a4-items">
          <thead>
            <tr>
              <th scope="col">Description</th>
              <th scope="col">Period</th>
              <th scope="col" className="rcpt-amount">
                Amount
              </th>
            </tr>
          </thead>
          <tbody>
            <tr>
              <td>
                <WholeDates text={receipt.description} />
              </td>
              <td>{periodText(receipt.period) ?? "—"}</td>
              <td className="rcpt-amount">{money}</td>
            </tr>
          </tbody>
        </table>

        <div className="rcpt-a4-total">
          <div className="rcpt-a4-total-box">
            <div className="rcpt-a4-total-label">Total paid</div>
            <div className="rcpt-a4-total-amount">{money}</div>
          </div>
        </div>

        {(a4.showQr || a4.showSignature) && (
          <section className="rcpt-a4-proof">
            {a4.showQr && (
              <div className="rcpt-a4-verify">
                <QrImage
                  className="rcpt-a4-qr"
                  text={receipt.verification}
                  size={92}
                  label={`Verification code for receipt ${receipt.receiptNo}`}
                />
                <div>
                  <strong>Scan to verify</strong>
                  <p>The front desk can scan this code in Ombrelin to confirm the receipt matches the gym’s records.</p>
                </div>
              </div>
            )}
            {a4.showSignature && (
              <div className="rcpt-a4-signature">
                <div className="rcpt-a4-signature-line" />
                <div>Authorised signature</div>
              </div>
            )}
          </section>
        )}

        {a4.notes && <p className="rcpt-a4-notes">{a4.notes}</p>}

        <footer className="rcpt-a4-footer">{a4.footer}</footer>
      </div>

      {receipt.status === "VOID" && (
        <div className="rcpt-a4-void">
          <div className="rcpt-a4-void-word">Void</div>
          {receipt.voidReason && <div className="rcpt-a4-void-reason">{receipt.voidReason}</div>}
        </div>
      )}
    </article>
  );
}
