import { type ReactNode, useEffect, useRef } from "react";
import type { Tone } from "./labels";
import { revealWithFocus } from "./reveal";

export type BadgeTone = Tone | "accent";

export function Badge({ tone = "neutral", children }: { tone?: BadgeTone; children: ReactNode }) {
  return <span className={`badge tone-${tone}`}>{children}</span>;
}

export function Field({ label, hint, children }: { label: ReactNode; hint?: ReactNode; children: ReactNode }) {
  return (
    <label className="field">
      <span className="field-label">{label}</span>
      {children}
      {hint && <small className="field-hint">{hint}</small>}
    </label>
  );
}

interface AlertProps {
  tone?: Exclude<Tone, "neutral">;
  /** For a field that the message is about (its `aria-describedby`). */
  id?: string;
  children?: ReactNode;
}

/** A message box; nothing at all when there is no message. */
export function Alert({ tone = "info", id, children }: AlertProps) {
  if (children === undefined || children === null || children === false || children === "") return null;
  return (
    <AlertBox tone={tone} id={id}>
      {children}
    </AlertBox>
  );
}

function AlertBox({ tone, id, children }: Required<Pick<AlertProps, "tone">> & AlertProps) {
  const box = useRef<HTMLDivElement>(null);
  // A form's or dialog's error may appear below the part that is shown; the
  // press that caused it must not seem to do nothing.
  useEffect(() => {
    if (tone === "danger" && box.current?.closest(".modal, form")) revealWithFocus(box.current);
  }, [tone, children]);
  return (
    <div ref={box} id={id} className={`alert tone-${tone}`} role={tone === "danger" ? "alert" : "status"}>
      {children}
    </div>
  );
}

export function EmptyState({ children }: { children: ReactNode }) {
  return <div className="empty-state">{children}</div>;
}
