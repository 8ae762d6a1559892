import { ShieldCheck } from "lucide-react";
import { type FormEvent, useRef, useState } from "react";
import { roleLabels } from "../../kit/labels";
import { PasswordField } from "../../kit/PasswordField";
import { Alert, Field } from "../../kit/pieces";
import { useToast } from "../../kit/toast";
import { useAction } from "../../kit/useAction";
import { useApp } from "../../kit/AppContext";
import { SectionHeader } from "../../kit/SectionHeader";
import { staffApi } from "./api";
import "./staff.css";

/** The signed-in user's own password; no current password or repeat is asked. */
export function AccountSecuritySection() {
  const { user } = useApp();
  const [password, setPassword] = useState("");
  const { busy, error, run } = useAction();
  const toast = useToast();
  const form = useRef<HTMLFormElement>(null);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || password === "") return;
    // Sent as typed: spaces at either end belong to the password.
    const done = await run(async () => {
      await staffApi.updateUser({ id: user.id, newPassword: password });
      return true;
    });
    if (!done) return;
    toast("Your sign-in details were updated.");
    setPassword("");
    // The emptied field leaves the button disabled; the keyboard waits in the field for the next change.
    form.current?.querySelector<HTMLInputElement>("input")?.focus();
  };

  return (
    <form ref={form} className="card settings-card account-security" onSubmit={submit}>
      <SectionHeader
        eyebrow="Your sign-in"
        title="Account & security"
        icon={ShieldCheck}
        description={`Signed in as ${user.fullName} (${roleLabels[user.role]}). Change the password you use on this PC.`}
      />
      <Field label="New password" hint="At least 6 characters. Leave empty to keep.">
        <PasswordField value={password} onChange={(event) => setPassword(event.target.value)} autoComplete="new-password" />
      </Field>
      <Alert tone="danger">{error}</Alert>
      <div>
        <button type="submit" className="button button-primary" disabled={busy || password === ""}>
          Update sign-in
        </button>
      </div>
    </form>
  );
}
