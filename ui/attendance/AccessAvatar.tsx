import { initials } from "../kit";

/** A member's initials; danger-toned when the check-in was not allowed. */
export function AccessAvatar({ name, status, large = false, text }: { name: string; status?: string | null; large?: boolean; text?: string }) {
  const barred = status !== undefined && status !== null && status !== "OK";
  return (
    <span
      className={`avatar att-avatar${large ? " att-avatar-large" : ""}${barred ? " tone-danger" : ""}`}
      aria-hidden="true"
    >
      {text ?? initials(name)}
    </span>
  );
}
