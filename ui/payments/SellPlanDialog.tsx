import { useEffect, useRef, useState } from "react";
import { Alert, DatePicker, Field, FormDialog, api, formatAmount, formatDate, useAction, useLoad, useToast } from "../kit";
import { DEFAULT_METHOD, PaymentMethodSelect } from "./PaymentMethodSelect";
import type { PackageRow, SaleResult } from "./types";
import { paymentsApi } from "./api";
import { lengthText } from "../kit/counts";

interface SellPlanDialogProps {
  memberId: string;
  onClose: () => void;
  onDone: (result: SaleResult) => void;
}

const packageText = (pack: PackageRow) =>
  `${pack.name} — ${formatAmount(pack.price, pack.currency)} / ${lengthText(pack.durationValue, pack.durationUnit)}`;

function saleToast(result: SaleResult): string {
  const period = `Plan set: ${formatDate(result.startDate)} to ${formatDate(result.endDate)}`;
  return result.receiptNo ? `${period} · receipt ${result.receiptNo}` : period;
}

/** Sells a new plan or a renewal to one member. */
export function SellPlanDialog({ memberId, onClose, onDone }: SellPlanDialogProps) {
  const { data: packages, error: loadError } = useLoad(
    () => api.listPackages(false),
    [],
  );
  const [packageId, setPackageId] = useState("");
  const [startDate, setStartDate] = useState("");
  const [amount, setAmount] = useState("");
  const [payNow, setPayNow] = useState(true);
  const [method, setMethod] = useState<string>(DEFAULT_METHOD);
  const [reference, setReference] = useState("");
  const { busy, error, run } = useAction();
  const toast = useToast();
  const packageSelect = useRef<HTMLSelectElement>(null);

  useEffect(() => packageSelect.current?.focus(), []);

  const choosePackage = (id: string) => {
    setPackageId(id);
    const chosen = packages?.find((pack) => pack.id === id);
    if (chosen) setAmount(String(chosen.price));
  };

  const submit = async () => {
    const input = {
      memberId,
      packageId,
      startDate: startDate || undefined,
      amount: amount === "" ? undefined : Number(amount),
      payNow,
      method,
      reference: reference || undefined,
    };
    const result = await run(() => paymentsApi.assignPackage(input));
    if (result === undefined) return;
    toast(saleToast(result));
    onDone(result);
  };

  const submitText = busy ? "Saving…" : payNow ? "Save and take payment" : "Save as unpaid";

  return (
    <FormDialog
      title="Sell or renew a plan"
      onClose={onClose}
      onSubmit={submit}
      submitLabel={submitText}
      submitDisabled={busy || !packageId}
      error={error}
      className="pay-form"
    >
      <Alert tone="danger">{loadError}</Alert>
      <Field label="Package">
        <select ref={packageSelect} value={packageId} onChange={(event) => choosePackage(event.target.value)} required>
          <option value="">Choose a package…</option>
          {(packages ?? []).map((pack) => (
            <option key={pack.id} value={pack.id}>
              {packageText(pack)}
            </option>
          ))}
        </select>
      </Field>
      <div className="field">
        <span className="field-label">Start date</span>
        <DatePicker label="Start date" value={startDate} onChange={setStartDate} placeholder="Automatic" clearable />
        <small className="field-hint">Leave empty: today, or the day after the current plan ends.</small>
      </div>
      <Field label="Amount" hint="Change for a discount.">
        <input
          type="number"
          min={0}
          step={0.01}
          value={amount}
          onChange={(event) => setAmount(event.target.value)}
          autoComplete="off"
        />
      </Field>
      <label className="pay-check">
        <input type="checkbox" checked={payNow} onChange={(event) => setPayNow(event.target.checked)} /> Paid now
      </label>
      {payNow && (
        <div className="pay-columns">
          <Field label="Method">
            <PaymentMethodSelect value={method} onChange={setMethod} />
          </Field>
          <Field label="Reference (optional)">
            <input value={reference} onChange={(event) => setReference(event.target.value)} autoComplete="off" />
          </Field>
        </div>
      )}
    </FormDialog>
  );
}
