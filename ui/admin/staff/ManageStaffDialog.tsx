import { useState } from "react";
import { FormDialog } from "../../kit/FormDialog";
import { DangerButton } from "../../kit/DangerButton";
import { Field } from "../../kit/pieces";
import { useToast } from "../../kit/toast";
import type { UserUpdate } from "../../kit/types";
import { useAction } from "../../kit/useAction";
import { RoleSelect } from "./RoleSelect";
import type { StaffUserRow } from "./types";
import { staffApi } from "./api";

interface ManageStaffDialogProps {
  row: StaffUserRow;
  onClose: () => void;
  onUpdated: () => void;
}

export function ManageStaffDialog({ row, onClose, onUpdated }: ManageStaffDialogProps) {
  const [role, setRole] = useState(row.role);
  const [newPassword, setNewPassword] = useState("");
  const [email, setEmail] = useState(row.email ?? "");
  const { busy, error, run } = useAction();
  const toast = useToast();

  // Only what was changed; an account without an e-mail always sends one,
  // since the back end will not keep an account without it.
  const changes = (): UserUpdate => ({
    id: row.id,
    ...(role !== row.role && { role }),
    ...(newPassword !== "" && { newPassword }),
    ...(email !== row.email && { email }),
  });

  const save = async (extra: Partial<UserUpdate> = {}) => {
    const done = await run(async () => {
      await staffApi.updateUser({ ...changes(), ...extra });
      return true;
    });
    if (!done) return;
    toast("Staff member updated");
    onUpdated();
  };

  const submit = () => {
    void save();
  };

  const active = row.status === "ACTIVE";

  return (
    <FormDialog
      title={row.fullName}
      onClose={onClose}
      onSubmit={submit}
      submitLabel="Save"
      submitDisabled={busy}
      error={error}
      className="staff-form"
    >
      <RoleSelect value={role} onChange={setRole} />
      <Field label="New password" hint="Leave empty to keep.">
        <input
          type="password"
          value={newPassword}
          onChange={(event) => setNewPassword(event.target.value)}
          autoComplete="new-password"
        />
      </Field>
      <Field label="Sign-in email">
        <input type="email" value={email} onChange={(event) => setEmail(event.target.value)} autoComplete="off" />
      </Field>
      <div className="staff-access">
        {active ? (
          <DangerButton small disabled={busy} onClick={() => void save({ status: "SUSPENDED" })}>
            Suspend access
          </DangerButton>
        ) : (
          <button type="button" className="button button-small" disabled={busy} onClick={() => void save({ status: "ACTIVE" })}>
            Reactivate
          </button>
        )}
      </div>
    </FormDialog>
  );
}
