import { useEffect, useRef } from "react";
import { Field, FormDialog } from "../kit";

interface RenameMachineDialogProps {
  name: string;
  busy: boolean;
  onChange: (name: string) => void;
  onCancel: () => void;
  onSave: () => void;
}

export function RenameMachineDialog({ name, busy, onChange, onCancel, onSave }: RenameMachineDialogProps) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  const submit = () => {
    onSave();
  };
  return (
    <FormDialog
      title="Rename machine"
      onClose={onCancel}
      onSubmit={submit}
      submitLabel="Save"
      submitDisabled={busy}
    >
      <Field label="Name">
        <input ref={input} className="input" value={name} onChange={(event) => onChange(event.target.value)} />
      </Field>
    </FormDialog>
  );
}
