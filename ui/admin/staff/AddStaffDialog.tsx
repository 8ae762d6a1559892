import { useEffect, useRef, useState } from "react";
import { FormDialog } from "../../kit/FormDialog";
import { Field } from "../../kit/pieces";
import { limitRefused, placeRefusal, type RefusalFields } from "../../kit/refusals";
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

// The back end's refusals that name one field of the form.
const FIELD_REFUSALS: RefusalFields<"fullName" | "email" | "phone" | "password"> = [
  ["fullName", (m) => m === "Enter the staff member's name." || limitRefused("the staff member's name")(m)],
  [
    "email",
    (m) => m === "Enter a valid sign-in email address." || m === "This email already belongs to a staff account." || limitRefused("the e-mail address")(m),
  ],
  ["phone", limitRefused("the phone number")],
  ["password", (m) => m === "Use a password of at least 6 characters." || m.startsWith("Keep the password to ")],
];

export function AddStaffDialog({ onClose, onAdded }: { onClose: () => void; onAdded: (id: string) => void }) {
  const [form, setForm] = useState<NewStaff>({ fullName: "", email: "", role: "FRONT_DESK", password: "" });
  const { busy, error, run } = useAction();
  const toast = useToast();
  const nameInput = useRef<HTMLInputElement>(null);

  // After the dialog has taken the focus for itself.
  useEffect(() => nameInput.current?.focus(), []);

  const { errorOf, formError } = placeRefusal(error, FIELD_REFUSALS);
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
      error={formError}
      className="staff-form"
    >
      <Field label="Full name" error={errorOf("fullName")}>
        <input
          ref={nameInput}
          value={form.fullName}
          onChange={(event) => set("fullName")(event.target.value)}
          required
          autoComplete="off"
        />
      </Field>
      <Field label="Email address" error={errorOf("email")}>
        <input
          type="email"
          value={form.email}
          onChange={(event) => set("email")(event.target.value.toLowerCase())}
          required
          autoComplete="off"
        />
      </Field>
      <Field label="Phone" error={errorOf("phone")}>
        <input type="tel" value={form.phone ?? ""} onChange={(event) => set("phone")(event.target.value)} autoComplete="off" />
      </Field>
      <Field label="Password" error={errorOf("password")}>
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
