import { useEffect, useRef, useState } from "react";
import { Field, FormDialog, limitRefused, placeRefusal, type RefusalFields, useAction } from "../kit";
import { payrollApi } from "./api";

// The back end's refusals that name the reason.
const FIELD_REFUSALS: RefusalFields<"reason"> = [
  ["reason", (m) => m === "Give a reason for voiding this pay run." || limitRefused("the reason")(m)],
];

export function VoidRunDialog({ runId, onClose, onVoided }: { runId: string; onClose: () => void; onVoided: () => void }) {
  const [reason, setReason] = useState("");
  const voiding = useAction();
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);

  const { errorOf, formError } = placeRefusal(voiding.error, FIELD_REFUSALS);

  const submit = async () => {
    const done = await voiding.run(() => payrollApi.voidPayrollRun(runId, reason));
    if (done !== undefined) onVoided();
  };

  return (
    <FormDialog
      title="Void pay run"
      onClose={onClose}
      onSubmit={submit}
      submitLabel="Void pay run"
      cancelLabel="Keep"
      submitDisabled={voiding.busy}
      danger
      error={formError}
      className="payroll-form"
    >
      <p className="muted">The run stays in the records but no longer counts. You can then create a new run for the same month.</p>
      <Field label="Reason" error={errorOf("reason")}>
        <input ref={input} value={reason} onChange={(event) => setReason(event.target.value)} />
      </Field>
    </FormDialog>
  );
}
