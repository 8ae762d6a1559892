import { useState } from "react";
import { Alert, Badge, EmptyState, api, numberFormat, roleLabels, useLoad } from "../kit";
import { useFoldBelow } from "../kit/useFoldBelow";
import { PAY_TYPE_LABELS, RATE_UNITS } from "./labels";
import { formatMoney } from "./money";
import { payrollApi } from "./api";
import { SalaryDialog } from "./SalaryDialog";
import type { SalaryConfigDto, SalaryRow } from "./types";

const numberText = (value: number) => numberFormat({ maximumFractionDigits: 2 })!.format(value);

/** One line on a configuration's bonus rule; empty for none. */
export function bonusSummary(config: SalaryConfigDto, currency: string): string {
  switch (config.bonusType) {
    case "FLAT":
      return `${formatMoney(config.bonusRate, currency)} every month`;
    case "ATTENDANCE":
      return `${formatMoney(config.bonusRate, currency)} at ${config.targetAttendanceDays}+ days`;
    case "PERCENTAGE":
      return `${numberText(config.bonusRate / 100)}% of base pay`;
    default:
      return "";
  }
}

const none = <span className="muted">—</span>;

function ConfigCells({ config, currency }: { config: SalaryConfigDto; currency: string }) {
  const overtime = config.overtimeRateCents > 0 && config.standardMinutes > 0;
  return (
    <>
      <td data-label="Paid by">
        {PAY_TYPE_LABELS[config.payType] ?? config.payType}
        {config.payType === "MONTHLY" && config.prorate && (
          <small className="muted payroll-sub">prorated over {config.workingDays} days</small>
        )}
      </td>
      <td data-label="Rate">
        <span className="payroll-money">{formatMoney(config.rateCents, currency)}</span>{" "}
        <small className="muted">{RATE_UNITS[config.payType]}</small>
      </td>
      <td className="payroll-money" data-label="Allowance">
        {formatMoney(config.allowanceCents, currency)}
      </td>
      <td className="payroll-money" data-label="Deduction">
        {formatMoney(config.deductionCents, currency)}
      </td>
      <td data-label="Overtime">
        {overtime
          ? `${formatMoney(config.overtimeRateCents, currency)}/h after ${numberText(config.standardMinutes / 60)} h`
          : none}
      </td>
      <td data-label="Bonus rule">{config.bonusType === "NONE" ? none : bonusSummary(config, currency)}</td>
    </>
  );
}

export function SalariesTab() {
  const fold = useFoldBelow(1190);
  const list = useLoad(payrollApi.listSalaryConfigs, []);
  const settings = useLoad(api.getSettings, []);
  const [editing, setEditing] = useState<SalaryRow | null>(null);
  const currency = settings.data?.currency || "LKR";
  const rows = list.data ?? [];

  return (
    <div className="payroll-tab">
      <Alert tone="danger">{list.error}</Alert>
      <div className="card payroll-card fit-card">
        <table className={`payroll-table fit-table ${fold}`}>
          <thead>
            <tr>
              <th>Staff member</th>
              <th>Paid by</th>
              <th>Rate</th>
              <th>Allowance</th>
              <th>Deduction</th>
              <th>Overtime</th>
              <th>Bonus rule</th>
              <th aria-label="Actions" />
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => (
              <tr key={row.userId}>
                <td>
                  <strong className="fit-wrap" title={row.fullName}>
                    {row.fullName}
                  </strong>
                  <small className="muted payroll-sub">
                    {roleLabels[row.role] ?? row.role}
                    {row.status !== "ACTIVE" && " · suspended"}
                  </small>
                </td>
                {row.config ? (
                  <ConfigCells config={row.config} currency={currency} />
                ) : (
                  <td colSpan={6}>
                    <Badge tone="warning">No salary set — not included in pay runs</Badge>
                  </td>
                )}
                <td className="payroll-actions fit-actions">
                  <button type="button" className="button button-small" onClick={() => setEditing(row)}>
                    {row.config ? "Edit" : "Set salary"}
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
        {list.data && rows.length === 0 && <EmptyState>No staff yet.</EmptyState>}
      </div>
      {editing && (
        <SalaryDialog
          row={editing}
          currency={currency}
          onClose={() => setEditing(null)}
          onSaved={() => {
            setEditing(null);
            void list.reload();
          }}
        />
      )}
    </div>
  );
}
