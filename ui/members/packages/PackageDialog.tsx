import { useEffect, useRef, useState } from "react";
import { Field, FormDialog, useAction, useToast } from "../../kit";
import type { PackageValues } from "./types";
import { membersApi } from "../api";

interface PackageDialogProps {
  initial: PackageValues;
  onClose: () => void;
  /** Given the saved package's id. */
  onSaved: (id: string) => void;
}

// Number fields show what was typed; the saved object holds their numbers.
const numberText = (value: number) => (Number.isFinite(value) ? String(value) : "");

export function PackageDialog({ initial, onClose, onSaved }: PackageDialogProps) {
  const editing = Boolean(initial.id);
  const [values, setValues] = useState<PackageValues>(initial);
  const [priceText, setPriceText] = useState(numberText(initial.price));
  const [lengthText, setLengthText] = useState(numberText(initial.durationValue));
  const { busy, error, run } = useAction();
  const toast = useToast();
  const nameInput = useRef<HTMLInputElement>(null);

  // After the dialog has taken the focus for itself.
  useEffect(() => nameInput.current?.focus(), []);

  const set = <K extends keyof PackageValues>(key: K, value: PackageValues[K]) =>
    setValues((current) => ({ ...current, [key]: value }));

  const submit = async () => {
    const input = {
      ...values,
      description: values.description ?? "",
      price: Number(priceText),
      durationValue: Number(lengthText),
      ...(editing ? { isActive: values.isActive ?? true } : {}),
    };
    const saved = await run(() => membersApi.savePackage(input));
    if (saved === undefined) return;
    toast("Package saved");
    onSaved(saved);
  };

  return (
    <FormDialog
      title={editing ? "Edit package" : "New package"}
      onClose={onClose}
      onSubmit={submit}
      submitLabel="Save"
      submitDisabled={busy}
      error={error}
      className="package-form"
    >
      <Field label="Name">
        <input
          ref={nameInput}
          className="input"
          value={values.name}
          onChange={(event) => set("name", event.target.value)}
          required
          autoComplete="off"
        />
      </Field>
      <Field label="Description (optional)">
        <input
          className="input"
          value={values.description ?? ""}
          onChange={(event) => set("description", event.target.value)}
          autoComplete="off"
        />
      </Field>
      <div className="package-numbers">
        <Field label="Price">
          <input
            className="input"
            type="number"
            min={0}
            step={0.01}
            required
            value={priceText}
            onChange={(event) => setPriceText(event.target.value)}
          />
        </Field>
        <Field label="Length">
          <input
            className="input"
            type="number"
            min={1}
            required
            value={lengthText}
            onChange={(event) => setLengthText(event.target.value)}
          />
        </Field>
        <Field label="Unit">
          <select className="input" value={values.durationUnit} onChange={(event) => set("durationUnit", event.target.value)}>
            <option value="DAYS">Days</option>
            <option value="MONTHS">Months</option>
          </select>
        </Field>
      </div>
      {editing && (
        <label className="check-label">
          <input
            type="checkbox"
            checked={values.isActive ?? true}
            onChange={(event) => set("isActive", event.target.checked)}
          />{" "}
          Offered for sale
        </label>
      )}
    </FormDialog>
  );
}
