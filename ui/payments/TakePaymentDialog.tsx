import { useEffect, useRef, useState } from "react";
import { Field, FormDialog, formatAmount, useAction, useToast, WholeDates } from "../kit";
import { DEFAULT_METHOD, PaymentMethodSelect } from "./PaymentMethodSelect";
import type { PaymentSummary } from "./types";
import { paymentsApi } from "./api";

interface TakePaymentDialogProps {
  payment: PaymentSummary;
  onClose: () => void;
  /** Runs with the receipt number the payment was given. */
  onDone: (receiptNo: string) => void;
}

export function TakePaymentDialog({ payment, onClose, onDone }: TakePaymentDialogProps) {
  const [method, setMethod] = useState<string>(DEFAULT_METHOD);
  const [reference, setReference] = useState("");
  const { busy, error, run } = useAction();
  const toast = useToast();
  const methodSelect = useRef<HTMLSelectElement>(null);

  // After the dialog has taken the focus for itself.
  useEffect(() => methodSelect.current?.focus(), []);

  const submit = async () => {
    // An empty reference is left out so the one stored earlier stays.
    const receiptNo = await run(() => paymentsApi.markPaid(payment.id, method, reference || undefined));
    if (receiptNo === undefined) return;
    toast(`Paid · receipt ${receiptNo}`);
    onDone(receiptNo);
  };

  return (
    <FormDialog
      title="Take payment"
      onClose={onClose}
      onSubmit={submit}
      submitLabel={`Confirm ${formatAmount(payment.amount, payment.currency)}`}
      submitDisabled={busy}
      error={error}
      className="pay-form"
    >
      <p className="pay-subject">
        <strong>{payment.memberName}</strong> · <WholeDates text={payment.description} />
      </p>
      <Field label="Method">
        <PaymentMethodSelect ref={methodSelect} value={method} onChange={setMethod} />
      </Field>
      <Field label="Reference (optional)">
        <input value={reference} onChange={(event) => setReference(event.target.value)} autoComplete="off" />
      </Field>
    </FormDialog>
  );
}
