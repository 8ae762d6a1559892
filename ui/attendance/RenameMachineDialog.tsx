import { type FormEvent, useEffect, useRef } from "react";
import { Field, Modal } from "../kit";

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
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSave();
  };
  return (
    <Modal
      title="Rename machine"
      onClose={onCancel}
      footer={
        <>
          <button type="button" className="button button-ghost" onClick={onCancel}>
            Cancel
          </button>
          <button type="submit" form="rename-machine" className="button button-primary" disabled={busy}>
            Save
          </button>
        </>
      }
    >
      <form id="rename-machine" onSubmit={submit}>
        <Field label="Name">
          <input ref={input} className="input" value={name} onChange={(event) => onChange(event.target.value)} />
        </Field>
      </form>
    </Modal>
  );
}
