import { type FormEvent, useEffect, useId, useRef } from "react";
import { Alert, Field, Modal, api, useAction, useToast } from "../../kit";
import type { SubscriptionRow } from "./types";

interface CancelPlanDialogProps {
  plan: SubscriptionRow;
  reason: string;
  onReason: (reason: string) => void;
  onClose: () => void;
  onCancelled: () => void;
}

export function CancelPlanDialog({ plan, reason, onReason, onClose, onCancelled }: CancelPlanDialogProps) {
  const { busy, error, run } = useAction();
  const toast = useToast();
  const formId = useId();
  const reasonInput = useRef<HTMLInputElement>(null);

  // After the dialog has taken the focus for itself.
  useEffect(() => reasonInput.current?.focus(), []);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const done = await run(async () => {
      await api.cancelSubscription(plan.id, reason);
      return true;
    });
    if (!done) return;
    toast("Plan cancelled");
    onCancelled();
  };

  return (
    <Modal
      title="Cancel plan"
      onClose={onClose}
      footer={
        <>
          <button type="button" className="button button-ghost" onClick={onClose}>
            Keep plan
          </button>
          <button type="submit" form={formId} className="button button-danger" disabled={busy}>
            Cancel plan
          </button>
        </>
      }
    >
      <form id={formId} className="profile-form" onSubmit={submit}>
        <p className="muted">Unpaid charges for this plan will be voided. Paid amounts stay recorded.</p>
        <Field label="Reason">
          <input ref={reasonInput} value={reason} onChange={(event) => onReason(event.target.value)} autoComplete="off" />
        </Field>
        <Alert tone="danger">{error}</Alert>
      </form>
    </Modal>
  );
}
