import { type FormEvent, type ReactNode, useId } from "react";
import { Modal } from "./Modal";
import { Alert } from "./pieces";

interface FormDialogProps {
  title: string;
  onClose: () => void;
  onSubmit: () => void;
  submitLabel: ReactNode;
  cancelLabel?: string;
  /** While busy or incomplete; keeps the form from being sent twice. */
  submitDisabled?: boolean;
  /** The confirming button removes, voids or cancels something. */
  danger?: boolean;
  /** Shown under the fields; nothing when empty. */
  error?: ReactNode;
  /** The area's own hook for the form's layout. */
  className?: string;
  noValidate?: boolean;
  wide?: boolean;
  children: ReactNode;
}

/** A dialog holding one form, its error and Cancel beside the confirming button. */
export function FormDialog(props: FormDialogProps) {
  const { title, onClose, onSubmit, submitLabel, cancelLabel = "Cancel", submitDisabled = false, danger = false, error } = props;
  const formId = useId();
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSubmit();
  };

  return (
    <Modal
      title={title}
      onClose={onClose}
      wide={props.wide}
      footer={
        <>
          <button type="button" className="button button-ghost" onClick={onClose}>
            {cancelLabel}
          </button>
          <button
            type="submit"
            form={formId}
            className={danger ? "button button-danger-solid" : "button button-primary"}
            disabled={submitDisabled}
          >
            {submitLabel}
          </button>
        </>
      }
    >
      <form id={formId} className={props.className} onSubmit={submit} noValidate={props.noValidate}>
        {props.children}
        <Alert tone="danger">{error}</Alert>
      </form>
    </Modal>
  );
}
