import { type FormEvent, useEffect, useRef, useState } from "react";
import { Alert, Field, Modal, api, useAction } from "../kit";

export function VoidRunDialog({ runId, onClose, onVoided }: { runId: string; onClose: () => void; onVoided: () => void }) {
  const [reason, setReason] = useState("");
  const voiding = useAction();
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const done = await voiding.run(() => api.voidPayrollRun(runId, reason));
    if (done !== undefined) onVoided();
  };

  return (
    <Modal
      title="Void pay run"
      onClose={onClose}
      footer={
        <>
          <button type="button" className="button button-ghost" onClick={onClose}>
            Keep
          </button>
          <button type="submit" form="void-run" className="button payroll-danger-solid" disabled={voiding.busy}>
            Void pay run
          </button>
        </>
      }
    >
      <form id="void-run" className="payroll-form" onSubmit={submit}>
        <p className="muted">The run stays in the records but no longer counts. You can then create a new run for the same month.</p>
        <Field label="Reason">
          <input ref={input} value={reason} onChange={(event) => setReason(event.target.value)} />
        </Field>
        <Alert tone="danger">{voiding.error}</Alert>
      </form>
    </Modal>
  );
}
