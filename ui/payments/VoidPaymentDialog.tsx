import { type FormEvent, useEffect, useId, useRef, useState } from "react";
import { Alert, Field, Modal, api, formatAmount, useAction, useToast } from "../kit";
import type { PaymentSummary } from "./types";

interface VoidPaymentDialogProps {
  payment: PaymentSummary;
  onClose: () => void;
  onDone: () => void;
}

export function VoidPaymentDialog({ payment, onClose, onDone }: VoidPaymentDialogProps) {
  const [reason, setReason] = useState("");
  const { busy, error, run } = useAction();
  const toast = useToast();
  const formId = useId();
  const reasonInput = useRef<HTMLInputElement>(null);

  useEffect(() => reasonInput.current?.focus(), []);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    // The back end judges the reason; it is sent as typed.
    const done = await run(async () => {
      await api.voidPayment(payment.id, reason);
      return true;
    });
    if (!done) return;
    toast("Payment voided");
    onDone();
  };

  return (
    <Modal
      title="Void payment"
      onClose={onClose}
      footer={
        <>
          <button type="button" className="button button-ghost" onClick={onClose}>
            Keep
          </button>
          <button type="submit" form={formId} className="button pay-button-danger" disabled={busy}>
            Void payment
          </button>
        </>
      }
    >
      <form id={formId} className="pay-form" onSubmit={submit}>
        <p className="muted pay-subject">
          {payment.memberName} · {payment.description} · {formatAmount(payment.amount, payment.currency)}. Voided
          payments stay in the records but no longer count as collected or owed.
        </p>
        <Field label="Reason">
          <input ref={reasonInput} value={reason} onChange={(event) => setReason(event.target.value)} autoComplete="off" />
        </Field>
        <Alert tone="danger">{error}</Alert>
      </form>
    </Modal>
  );
}
