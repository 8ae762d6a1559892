import { useState } from "react";
import { Field, FormDialog, methodLabels, useAction, useToast } from "../kit";
import { PAY_METHODS } from "./labels";
import { payrollApi } from "./api";

export function PaymentDialog({ runId, onClose, onPaid }: { runId: string; onClose: () => void; onPaid: () => void }) {
  const toast = useToast();
  const [method, setMethod] = useState<string>(PAY_METHODS[0]);
  const pay = useAction();

  const submit = async () => {
    const done = await pay.run(() => payrollApi.markPayrollPaid(runId, method));
    if (done === undefined) return;
    toast("Pay run marked as paid.");
    onPaid();
  };

  return (
    <FormDialog
      title="Mark pay run as paid"
      onClose={onClose}
      onSubmit={submit}
      submitLabel="Mark as paid"
      submitDisabled={pay.busy}
      error={pay.error}
      className="payroll-form"
    >
      <Field label="How were staff paid?">
        <select value={method} onChange={(event) => setMethod(event.target.value)}>
          {PAY_METHODS.map((key) => (
            <option key={key} value={key}>
              {methodLabels[key]}
            </option>
          ))}
        </select>
      </Field>
    </FormDialog>
  );
}
