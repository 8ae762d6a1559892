import { useEffect, useRef } from "react";
import { Field, FormDialog, useAction, useToast } from "../../kit";
import type { SubscriptionRow } from "./types";
import { membersApi } from "../api";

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
  const reasonInput = useRef<HTMLInputElement>(null);

  // After the dialog has taken the focus for itself.
  useEffect(() => reasonInput.current?.focus(), []);

  const submit = async () => {
    const done = await run(async () => {
      await membersApi.cancelSubscription(plan.id, reason);
      return true;
    });
    if (!done) return;
    toast("Plan cancelled");
    onCancelled();
  };

  return (
    <FormDialog
      title="Cancel plan"
      onClose={onClose}
      onSubmit={submit}
      submitLabel="Cancel plan"
      cancelLabel="Keep plan"
      submitDisabled={busy}
      danger
      error={error}
      className="profile-form"
    >
      <p className="muted">Unpaid charges for this plan will be voided. Paid amounts stay recorded.</p>
      <Field label="Reason">
        <input ref={reasonInput} value={reason} onChange={(event) => onReason(event.target.value)} autoComplete="off" />
      </Field>
    </FormDialog>
  );
}
