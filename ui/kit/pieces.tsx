import { cloneElement, isValidElement, type ReactNode, useEffect, useId, useLayoutEffect, useRef } from "react";
import type { Tone } from "./labels";
import { revealWithFocus } from "./reveal";

export type BadgeTone = Tone | "accent";

export function Badge({ tone = "neutral", children }: { tone?: BadgeTone; children: ReactNode }) {
  return <span className={`badge tone-${tone}`}>{children}</span>;
}

interface FieldProps {
  label: ReactNode;
  hint?: ReactNode;
  /** A refusal this field is about: shown under its control, which is marked and given the keyboard. */
  error?: ReactNode;
  children: ReactNode;
}

export function Field({ label, hint, error, children }: FieldProps) {
  const ids = useId();
  const box = useRef<HTMLLabelElement>(null);
  const refused = error !== undefined && error !== null && error !== false && error !== "";
  // Before the message's own reveal, which keeps the focused field in view beside it.
  useLayoutEffect(() => {
    if (refused) box.current?.querySelector<HTMLElement>("input, select, textarea, button")?.focus({ preventScroll: true });
  }, [refused, error]);
  // The message lies inside the label: the control is named by the label's own text alone.
  const control =
    refused && isValidElement<Record<string, unknown>>(children)
      ? cloneElement(children, { "aria-invalid": true, "aria-labelledby": `${ids}-label`, "aria-describedby": `${ids}-error` })
      : children;
  return (
    <label ref={box} className="field">
      <span className="field-label" id={`${ids}-label`}>
        {label}
      </span>
      {control}
      {refused && (
        <Alert tone="danger" id={`${ids}-error`}>
          {error}
        </Alert>
      )}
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
