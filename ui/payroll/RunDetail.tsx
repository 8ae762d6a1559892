import { ArrowLeft, Printer, RefreshCw } from "lucide-react";
import { useState } from "react";
import { Alert, DangerButton, EmptyState, StatusBadge, formatDateTime, methodLabels, roleLabels, useAction, useLoad, useToast } from "../kit";
import { useApp } from "../kit/AppContext";
import { useFoldBelow } from "../kit/useFoldBelow";
import { AdjustPayslipDialog } from "./AdjustPayslipDialog";
import { PAY_TYPE_LABELS, RUN_STATUS } from "./labels";
import { formatMinutes, formatMoney, formatMonth } from "./money";
import { MonthRulesBox } from "./MonthRulesBox";
import { PaymentDialog } from "./PaymentDialog";
import { payrollApi } from "./api";
import { PayslipPrintDialog } from "./PayslipPrintDialog";
import type { PayRunView, PayslipView } from "./types";
import { VoidRunDialog } from "./VoidRunDialog";

type OpenDialog =
  | { kind: "adjust"; payslip: PayslipView }
  | { kind: "pay" }
  | { kind: "void" }
  | { kind: "print"; payslips: PayslipView[] };

export function RunDetail({ id, onBack }: { id: string; onBack: () => void }) {
  // Below this width the figures, kept whole, no longer fit beside the sidebar.
  const fold = useFoldBelow(1250);
  const toast = useToast();
  const { status } = useApp();
  const load = useLoad(() => payrollApi.getPayrollRun(id), [id]);
  const action = useAction();
  const [dialog, setDialog] = useState<OpenDialog | null>(null);
  const view = load.data;

  if (!view) return <Alert tone="danger">{load.error}</Alert>;

  const { run, payslips, rules } = view;
  const money = (cents: number) => formatMoney(cents, run.currency);
  const orDash = (cents: number) => (cents === 0 ? "—" : money(cents));
  const closeAndReload = () => {
    setDialog(null);
    void load.reload();
  };

  // Throws on failure so the rules box can show why.
  const recalculate = async () => {
    const next: PayRunView = await payrollApi.recalculatePayrollRun(run.id);
    load.setData(next);
    toast("Recalculated from the latest attendance and salaries.");
  };

  const approve = async () => {
    const done = await action.run(() => payrollApi.approvePayrollRun(run.id));
    if (done === undefined) return;
    toast("Pay run approved. Payslips are now locked.");
    void load.reload();
  };

  const draft = run.status === "DRAFT";

  return (
    <div className="payroll-tab payroll-detail">
      <div className="payroll-detail-head">
        <div className="payroll-detail-title">
          <button type="button" className="icon-button" aria-label="Back to pay runs" title="Back to pay runs" onClick={onBack}>
            <ArrowLeft size={18} aria-hidden="true" />
          </button>
          <div>
            <h2>{formatMonth(run.period)}</h2>
            <div className="payroll-detail-meta">
              <StatusBadge status={run.status} labels={RUN_STATUS} />
              <span className="muted">
                {run.staffCount} staff · total {money(run.totalNetCents)}
              </span>
              {run.paidAt && (
                <span className="muted">
                  · paid {formatDateTime(run.paidAt)} ({methodLabels[run.paidMethod ?? "OTHER"] ?? run.paidMethod})
                </span>
              )}
            </div>
          </div>
        </div>
        <div className="payroll-detail-actions">
          {draft && (
            <>
              <button type="button" className="button" disabled={action.busy} onClick={() => void action.run(recalculate)}>
                <RefreshCw size={16} aria-hidden="true" /> Recalculate
              </button>
              <button
                type="button"
                className="button button-primary"
                disabled={action.busy || payslips.length === 0}
                onClick={() => void approve()}
              >
                Approve
              </button>
            </>
          )}
          {run.status === "APPROVED" && (
            <button type="button" className="button button-primary" onClick={() => setDialog({ kind: "pay" })}>
              Mark as paid
            </button>
          )}
          {run.status !== "VOID" && (
            <>
              <button
                type="button"
                className="button"
                disabled={payslips.length === 0}
                onClick={() => setDialog({ kind: "print", payslips })}
              >
                <Printer size={16} aria-hidden="true" /> Print payslips
              </button>
              <DangerButton className="button-ghost" onClick={() => setDialog({ kind: "void" })}>
                Void
              </DangerButton>
            </>
          )}
        </div>
      </div>
      {run.status === "VOID" && <Alert tone="warning">Voided: {run.voidReason}</Alert>}
      <MonthRulesBox
        key={`${rules.enableBonuses}:${rules.bonusMultiplier}`}
        rules={rules}
        editable={draft}
        onSaved={recalculate}
      />
      <Alert tone="danger">{action.error}</Alert>
      <div className="card payroll-card fit-card">
        <table className={`payroll-table payroll-slips fit-table ${fold}`}>
          <thead>
            <tr>
              <th>Staff member</th>
              <th className="numeric">Days</th>
              <th className="numeric">Hours</th>
              <th className="numeric">Base</th>
              <th className="numeric">Overtime</th>
              <th className="numeric">Allowance</th>
              <th className="numeric">Bonus</th>
              <th className="numeric">Deductions</th>
              <th className="numeric">Net pay</th>
              <th aria-label="Actions" />
            </tr>
          </thead>
          <tbody>
            {payslips.map((slip) => {
              const bonus = slip.ruleBonusCents + slip.bonusCents;
              const split = slip.ruleBonusCents !== 0 && slip.bonusCents !== 0;
              return (
                <tr key={slip.id}>
                  <td>
                    <strong className="fit-wrap" title={slip.staffName}>
                      {slip.staffName}
                    </strong>
                    <small className="muted payroll-sub">
                      {roleLabels[slip.role] ?? slip.role} · {PAY_TYPE_LABELS[slip.payType] ?? slip.payType}
                    </small>
                  </td>
                  <td className="numeric" data-label="Days">{slip.daysWorked}</td>
                  <td className="numeric" data-label="Hours">{formatMinutes(slip.minutesWorked)}</td>
                  <td className="numeric" data-label="Base">{money(slip.baseCents)}</td>
                  <td className="numeric" data-label="Overtime">{orDash(slip.overtimeCents)}</td>
                  <td className="numeric" data-label="Allowance">{orDash(slip.allowanceCents)}</td>
                  <td className="numeric" data-label="Bonus" title={split ? `Rule ${money(slip.ruleBonusCents)} + added ${money(slip.bonusCents)}` : undefined}>
                    {orDash(bonus)}
                  </td>
                  <td className="numeric" data-label="Deductions">{orDash(slip.deductionCents)}</td>
                  <td className="numeric fit-keep" data-label="Net pay">
                    <strong>{money(slip.netCents)}</strong>
                  </td>
                  <td className="payroll-actions fit-actions">
                    {draft && (
                      <button type="button" className="button button-ghost button-small" onClick={() => setDialog({ kind: "adjust", payslip: slip })}>
                        Adjust
                      </button>
                    )}
                    <button
                      type="button"
                      className="icon-button"
                      aria-label={`Print payslip for ${slip.staffName}`}
                      title={`Print payslip for ${slip.staffName}`}
                      onClick={() => setDialog({ kind: "print", payslips: [slip] })}
                    >
                      <Printer size={16} aria-hidden="true" />
                    </button>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
        {payslips.length === 0 && <EmptyState>No payslips. Set salaries for your staff, then recalculate.</EmptyState>}
      </div>
      {dialog?.kind === "adjust" && (
        <AdjustPayslipDialog payslip={dialog.payslip} currency={run.currency} onClose={() => setDialog(null)} onSaved={closeAndReload} />
      )}
      {dialog?.kind === "pay" && <PaymentDialog runId={run.id} onClose={() => setDialog(null)} onPaid={closeAndReload} />}
      {dialog?.kind === "void" && <VoidRunDialog runId={run.id} onClose={() => setDialog(null)} onVoided={closeAndReload} />}
      {dialog?.kind === "print" && (
        <PayslipPrintDialog
          gymName={status.gymName ?? ""}
          run={run}
          payslips={dialog.payslips}
          onClose={() => setDialog(null)}
        />
      )}
    </div>
  );
}
