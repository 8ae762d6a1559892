import { Printer } from "lucide-react";
import { Modal, StatusBadge, roleLabels } from "../kit";
import { PAY_TYPE_LABELS, RUN_STATUS } from "./labels";
import { formatMinutes, formatMoney, formatMonth } from "./money";
import { printPayslips } from "./print";
import type { PayRunSummary, PayslipView } from "./types";

interface PayslipSheetProps {
  gymName: string;
  run: PayRunSummary;
  payslip: PayslipView;
}

/** One payslip as it is printed: one section, one page. */
export function PayslipSheet({ gymName, run, payslip }: PayslipSheetProps) {
  const money = (cents: number) => formatMoney(cents, run.currency);
  const amounts: [string, string, boolean][] = [
    ["Base pay", money(payslip.baseCents), true],
    ["Overtime", money(payslip.overtimeCents), payslip.overtimeCents > 0],
    ["Allowance", money(payslip.allowanceCents), payslip.allowanceCents > 0],
    ["Bonus", money(payslip.ruleBonusCents), payslip.ruleBonusCents > 0],
    ["Extra bonus", money(payslip.bonusCents), payslip.bonusCents > 0],
    ["Gross pay", money(payslip.grossCents), true],
    ["Monthly deduction", `− ${money(payslip.fixedDeductionCents)}`, payslip.fixedDeductionCents > 0],
    ["Other deduction", `− ${money(payslip.manualDeductionCents)}`, payslip.manualDeductionCents > 0],
  ];
  const overtime = payslip.overtimeMinutes > 0 ? ` (overtime ${formatMinutes(payslip.overtimeMinutes)})` : "";
  return (
    <section className="payslip-sheet" aria-label={`Payslip of ${payslip.staffName}`}>
      <div className="payslip-top">
        <div>
          <strong className="payslip-gym">{gymName}</strong>
          <small className="muted">Payslip · {formatMonth(run.period)}</small>
        </div>
        <StatusBadge status={run.status} labels={RUN_STATUS} />
      </div>
      <dl className="payslip-facts">
        <dt>Staff member</dt>
        <dd>
          {payslip.staffName} ({roleLabels[payslip.role] ?? payslip.role})
        </dd>
        <dt>Paid by</dt>
        <dd>
          {PAY_TYPE_LABELS[payslip.payType] ?? payslip.payType} · {money(payslip.rateCents)}
        </dd>
        <dt>Days worked</dt>
        <dd>
          {payslip.daysWorked} · {formatMinutes(payslip.minutesWorked)}
          {overtime}
        </dd>
      </dl>
      <table className="payslip-amounts">
        <tbody>
          {amounts
            .filter(([, , shown]) => shown)
            .map(([label, amount]) => (
              <tr key={label}>
                <th scope="row">{label}</th>
                <td>{amount}</td>
              </tr>
            ))}
          <tr className="payslip-net">
            <th scope="row">Net pay</th>
            <td>{money(payslip.netCents)}</td>
          </tr>
        </tbody>
      </table>
      {payslip.notes && <small className="muted payslip-note">{payslip.notes}</small>}
    </section>
  );
}

interface PayslipPrintDialogProps {
  gymName: string;
  run: PayRunSummary;
  payslips: PayslipView[];
  onClose: () => void;
}

export function PayslipPrintDialog({ gymName, run, payslips, onClose }: PayslipPrintDialogProps) {
  const title = payslips.length === 1 ? `Payslip · ${payslips[0].staffName}` : `${payslips.length} payslips`;
  return (
    <Modal
      title={title}
      wide
      onClose={onClose}
      footer={
        <>
          <button type="button" className="button button-ghost" onClick={onClose}>
            Close
          </button>
          <button type="button" className="button button-primary" onClick={printPayslips}>
            <Printer size={16} aria-hidden="true" /> Print
          </button>
        </>
      }
    >
      <div className="payslip-print print-area">
        {payslips.map((payslip) => (
          <PayslipSheet key={payslip.id} gymName={gymName} run={run} payslip={payslip} />
        ))}
      </div>
    </Modal>
  );
}
