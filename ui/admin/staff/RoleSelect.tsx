import { Field } from "../../kit/pieces";
import { roleLabels } from "../../kit/labels";
import type { Role } from "../../kit/types";
import { useApp } from "../../kit/AppContext";

/** What each role may do, shown under the role chooser. */
export const roleHints: Record<Exclude<Role, "OWNER">, string> = {
  MANAGER: "Members, payments, packages, staff (except managers), settings.",
  FRONT_DESK: "Members, check-ins, fingerprints and taking payments.",
  TRAINER: "View members, packages and attendance.",
};

// Only the owner may make managers; nobody makes a second owner.
const OWNER_CHOICES: Role[] = ["MANAGER", "FRONT_DESK", "TRAINER"];
const MANAGER_CHOICES: Role[] = ["FRONT_DESK", "TRAINER"];

export function RoleSelect({ value, onChange }: { value: string; onChange: (role: string) => void }) {
  const { user } = useApp();
  const choices = user.role === "OWNER" ? OWNER_CHOICES : MANAGER_CHOICES;
  return (
    <Field label="Role" hint={roleHints[value as keyof typeof roleHints]}>
      <select value={value} onChange={(event) => onChange(event.target.value)}>
        {choices.map((role) => (
          <option key={role} value={role}>
            {roleLabels[role]}
          </option>
        ))}
      </select>
    </Field>
  );
}
