import { useState } from "react";
import { Alert, EmptyState, StatusBadge, formatDateTime, methodLabels, useLoad } from "../kit";
import { useFoldBelow } from "../kit/useFoldBelow";
import { RUN_STATUS } from "./labels";
import { formatMoney, formatMonth } from "./money";
import { NewRunDialog } from "./NewRunDialog";
import { payrollApi } from "./api";
import { RunDetail } from "./RunDetail";
import type { PayRunSummary } from "./types";

const paidText = (run: PayRunSummary) =>
  run.paidAt ? `${formatDateTime(run.paidAt)} · ${methodLabels[run.paidMethod ?? "OTHER"] ?? run.paidMethod}` : "—";

export function PayRunsTab() {
  const fold = useFoldBelow(940);
  const list = useLoad(payrollApi.listPayrollRuns, []);
  const [openId, setOpenId] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const runs = list.data ?? [];

  if (openId) {
    return (
      <RunDetail
        id={openId}
        onBack={() => {
          setOpenId(null);
          void list.reload();
        }}
      />
    );
  }

  return (
    <div className="payroll-tab">
      <div className="payroll-runs-head">
        <p className="muted">
          One pay run per month: draft, then approve, then mark as paid. Drafts can be recalculated and adjusted; approved runs are locked.
        </p>
        <button type="button" className="button button-primary" onClick={() => setCreating(true)}>
          New pay run
        </button>
      </div>
      <Alert tone="danger">{list.error}</Alert>
      <div className="card payroll-card fit-card">
        <table className={`payroll-table payroll-runs fit-table ${fold}`}>
          <thead>
            <tr>
              <th>Month</th>
              <th>Status</th>
              <th className="numeric">Staff</th>
              <th className="numeric">Total net pay</th>
              <th>Paid</th>
              <th aria-label="Actions" />
            </tr>
          </thead>
          <tbody>
            {runs.map((run) => (
              <tr key={run.id} className="payroll-run-row" onClick={() => setOpenId(run.id)}>
                <td>
                  <strong>{formatMonth(run.period)}</strong>
                </td>
                <td data-label="Status">
                  <StatusBadge status={run.status} labels={RUN_STATUS} />
                </td>
                <td className="numeric" data-label="Staff">{run.staffCount}</td>
                <td className="numeric" data-label="Total net pay">{formatMoney(run.totalNetCents, run.currency)}</td>
                <td data-label="Paid">{paidText(run)}</td>
                <td className="payroll-actions fit-actions">
                  <button
                    type="button"
                    className="button button-small"
                    onClick={(event) => {
                      event.stopPropagation();
                      setOpenId(run.id);
                    }}
                  >
                    Open
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
        {list.data && runs.length === 0 && (
          <EmptyState>No pay runs yet. Set salaries first, then create a pay run for the month.</EmptyState>
        )}
      </div>
      {creating && (
        <NewRunDialog
          runs={runs}
          onClose={() => setCreating(false)}
          onCreated={(id) => {
            setCreating(false);
            setOpenId(id);
          }}
        />
      )}
    </div>
  );
}
