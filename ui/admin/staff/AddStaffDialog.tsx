import { useEffect, useRef, useState } from "react";
import { FormDialog } from "../../kit/FormDialog";
import { Field } from "../../kit/pieces";
import { useToast } from "../../kit/toast";
import { useAction } from "../../kit/useAction";
import { RoleSelect } from "./RoleSelect";
import { staffApi } from "./api";

interface NewStaff {
  fullName: string;
  email: string;
  role: string;
  password: string;
  // Absent until typed into, so an untouched phone is not sent at all.
  phone?: string;
}

export function AddStaffDialog({ onClose, onAdded }: { onClose: () => void; onAdded: (id: string) => void }) {
  const [form, setForm] = useState<NewStaff>({ fullName: "", email: "", role: "FRONT_DESK", password: "" });
  const { busy, error, run } = useAction();
  const toast = useToast();
  const nameInput = useRef<HTMLInputElement>(null);

  // After the dialog has taken the focus for itself.
  useEffect(() => nameInput.current?.focus(), []);

  const set = (key: keyof NewStaff) => (value: string) => setForm((current) => ({ ...current, [key]: value }));

  const submit = async () => {
    const id = await run(() => staffApi.createUser({ ...form }));
    if (id === undefined) return;
    toast("Staff member added");
    onAdded(id);
  };

  return (
    <FormDialog
      title="Add staff member"
      onClose={onClose}
      onSubmit={submit}
      submitLabel="Add"
      submitDisabled={busy}
      error={error}
      className="staff-form"
    >
      <Field label="Full name">
        <input
          ref={nameInput}
          value={form.fullName}
          onChange={(event) => set("fullName")(event.target.value)}
          required
          autoComplete="off"
        />
      </Field>
      <Field label="Email address">
        <input
          type="email"
          value={form.email}
          onChange={(event) => set("email")(event.target.value.toLowerCase())}
          required
          autoComplete="off"
        />
      </Field>
      <Field label="Phone">
        <input type="tel" value={form.phone ?? ""} onChange={(event) => set("phone")(event.target.value)} autoComplete="off" />
      </Field>
      <Field label="Password">
        <input
          type="password"
          value={form.password}
          onChange={(event) => set("password")(event.target.value)}
          required
          autoComplete="new-password"
        />
      </Field>
      <RoleSelect value={form.role} onChange={set("role")} />
    </FormDialog>
  );
}
