import { useEffect, useRef, useState } from "react";
import { DatePicker, Field, FormDialog, todayText, useAction, useToast } from "../kit";
import { DEFAULT_METHOD, PaymentMethodSelect } from "./PaymentMethodSelect";
import { paymentsApi } from "./api";

interface OtherChargeDialogProps {
  memberId: string;
  onClose: () => void;
  onDone: () => void;
}

/** Records anything that is not a plan: fees, training, goods. */
export function OtherChargeDialog({ memberId, onClose, onDone }: OtherChargeDialogProps) {
  const [description, setDescription] = useState("");
  const [amount, setAmount] = useState("");
  const [payNow, setPayNow] = useState(true);
  const [method, setMethod] = useState<string>(DEFAULT_METHOD);
  const [dueDate, setDueDate] = useState(todayText);
  const { busy, error, run } = useAction();
  const toast = useToast();
  const descriptionInput = useRef<HTMLInputElement>(null);

  useEffect(() => descriptionInput.current?.focus(), []);

  const submit = async () => {
    const input = { memberId, description, amount: Number(amount), payNow, method, dueDate };
    const id = await run(() => paymentsApi.addCharge(input));
    if (id === undefined) return;
    toast(payNow ? "Payment recorded" : "Charge added");
    onDone();
  };

  return (
    <FormDialog
      title="Other charge"
      onClose={onClose}
      onSubmit={submit}
      submitLabel="Save"
      submitDisabled={busy}
      error={error}
      className="pay-form"
    >
      <Field label="What is it for?">
        <input
          ref={descriptionInput}
          value={description}
          onChange={(event) => setDescription(event.target.value)}
          placeholder="Registration fee, personal training, supplements…"
          required
          autoComplete="off"
        />
      </Field>
      <Field label="Amount">
        <input
          type="number"
          min={0}
          step={0.01}
          value={amount}
          onChange={(event) => setAmount(event.target.value)}
          required
          autoComplete="off"
        />
      </Field>
      <label className="pay-check">
        <input type="checkbox" checked={payNow} onChange={(event) => setPayNow(event.target.checked)} /> Paid now
      </label>
      {payNow ? (
        <Field label="Method">
          <PaymentMethodSelect value={method} onChange={setMethod} />
        </Field>
      ) : (
        <div className="field">
          <span className="field-label">Due date</span>
          <DatePicker label="Due date" value={dueDate} onChange={setDueDate} />
        </div>
      )}
    </FormDialog>
  );
}
