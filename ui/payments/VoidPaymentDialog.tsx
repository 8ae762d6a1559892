import { useEffect, useRef, useState } from "react";
import { Field, FormDialog, formatAmount, useAction, useToast, WholeDates } from "../kit";
import type { PaymentSummary } from "./types";
import { paymentsApi } from "./api";

interface VoidPaymentDialogProps {
  payment: PaymentSummary;
  onClose: () => void;
  onDone: () => void;
}

export function VoidPaymentDialog({ payment, onClose, onDone }: VoidPaymentDialogProps) {
  const [reason, setReason] = useState("");
  const { busy, error, run } = useAction();
  const toast = useToast();
  const reasonInput = useRef<HTMLInputElement>(null);

  useEffect(() => reasonInput.current?.focus(), []);

  const submit = async () => {
    // The back end judges the reason; it is sent as typed.
    const done = await run(async () => {
      await paymentsApi.voidPayment(payment.id, reason);
      return true;
    });
    if (!done) return;
    toast("Payment voided");
    onDone();
  };

  return (
    <FormDialog
      title="Void payment"
      onClose={onClose}
      onSubmit={submit}
      submitLabel="Void payment"
      cancelLabel="Keep"
      submitDisabled={busy}
      danger
      error={error}
      className="pay-form"
    >
      <p className="muted pay-subject">
        {payment.memberName} · <WholeDates text={payment.description} /> · {formatAmount(payment.amount, payment.currency)}. Voided
        payments stay in the records but no longer count as collected or owed.
      </p>
      <Field label="Reason">
        <input ref={reasonInput} value={reason} onChange={(event) => setReason(event.target.value)} autoComplete="off" />
      </Field>
    </FormDialog>
  );
}
