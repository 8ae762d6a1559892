import { type FormEvent, useState } from "react";
import { Alert, Field, Modal, api, methodLabels, useAction, useToast } from "../kit";
import { PAY_METHODS } from "./labels";

export function PaymentDialog({ runId, onClose, onPaid }: { runId: string; onClose: () => void; onPaid: () => void }) {
  const toast = useToast();
  const [method, setMethod] = useState<string>(PAY_METHODS[0]);
  const pay = useAction();

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const done = await pay.run(() => api.markPayrollPaid(runId, method));
    if (done === undefined) return;
    toast("Pay run marked as paid.");
    onPaid();
  };

  return (
    <Modal
      title="Mark pay run as paid"
      onClose={onClose}
      footer={
        <>
          <button type="button" className="button button-ghost" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" form="pay-run" className="button button-primary" disabled={pay.busy}>
            Mark as paid
          </button>
        </>
      }
    >
      <form id="pay-run" className="payroll-form" onSubmit={submit}>
        <Field label="How were staff paid?">
          <select value={method} onChange={(event) => setMethod(event.target.value)}>
            {PAY_METHODS.map((key) => (
              <option key={key} value={key}>
                {methodLabels[key]}
              </option>
            ))}
          </select>
        </Field>
        <Alert tone="danger">{pay.error}</Alert>
      </form>
    </Modal>
  );
}
