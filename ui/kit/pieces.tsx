import { type ReactNode, useEffect, useRef } from "react";
import type { Tone } from "./labels";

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

/** A message box; nothing at all when there is no message. */
export function Alert({ tone = "info", children }: { tone?: Exclude<Tone, "neutral">; children?: ReactNode }) {
  if (children === undefined || children === null || children === false || children === "") return null;
  return <AlertBox tone={tone}>{children}</AlertBox>;
}

function AlertBox({ tone, children }: { tone: Exclude<Tone, "neutral">; children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  // A dialog's error may appear below the part of its body that is shown; Save must not seem to do nothing.
  useEffect(() => {
    if (tone === "danger" && box.current?.closest(".modal")) box.current.scrollIntoView?.({ block: "nearest" });
  }, [tone, children]);
  return (
    <div ref={box} className={`alert tone-${tone}`} role={tone === "danger" ? "alert" : "status"}>
      {children}
    </div>
  );
}

export function EmptyState({ children }: { children: ReactNode }) {
  return <div className="empty-state">{children}</div>;
}
