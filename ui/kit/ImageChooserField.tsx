import type { ReactNode } from "react";
import { useImageChooser } from "./useImageChooser";

interface ImageChooserFieldProps {
  value: string | null;
  onChange: (value: string | null) => void;
  /** Turns the chosen file into the data URL that is kept. */
  prepare: (file: File) => Promise<string>;
  /** Shown when a failure says nothing of its own. */
  failed: string;
  label: string;
  chooseLabel: string;
  changeLabel: string;
  hint: string;
  /** What the preview shows while there is no image. */
  placeholder: ReactNode;
  /** "round" for a person's photo, "wide" for a logo. */
  shape: "round" | "wide";
  /** The area's own hook for its layout and tests. */
  className?: string;
  /** Drawn over the preview, such as a small "add" badge. */
  badge?: ReactNode;
}

/** An optional image: a preview that opens the file chooser, change or remove, and why a file was refused. */
export function ImageChooserField(props: ImageChooserFieldProps) {
  const { value, onChange, prepare, failed, label, hint, placeholder, shape, badge } = props;
  const { busy, error, input, choose, onFile } = useImageChooser(prepare, onChange, failed);
  const action = value ? props.changeLabel : props.chooseLabel;
  const outer = ["image-chooser", `image-chooser-${shape}`, props.className].filter(Boolean).join(" ");

  return (
    <div className={outer}>
      <button type="button" className="image-chooser-preview" aria-label={action} disabled={busy} onClick={choose}>
        {value ? <img src={value} alt="" /> : placeholder}
        {badge && (
          <span className="image-chooser-badge" aria-hidden="true">
            {badge}
          </span>
        )}
      </button>
      <div className="image-chooser-text">
        <div className="image-chooser-line">
          <strong>{label}</strong>
          <span className="image-chooser-optional">optional</span>
        </div>
        <div className="image-chooser-line">
          <button type="button" className="image-chooser-link" disabled={busy} onClick={choose}>
            {busy ? "Preparing…" : action}
          </button>
          {value && (
            // Not while a file is being prepared: it would come back after the removal.
            <button type="button" className="image-chooser-link image-chooser-remove" disabled={busy} onClick={() => onChange(null)}>
              Remove
            </button>
          )}
        </div>
        <small className="image-chooser-hint">{hint}</small>
        {error && <small className="image-chooser-error">{error}</small>}
      </div>
      <input
        ref={input}
        type="file"
        className="visually-hidden"
        accept="image/jpeg,image/png,image/webp"
        tabIndex={-1}
        aria-hidden="true"
        onChange={(event) => void onFile(event.target.files?.[0])}
      />
    </div>
  );
}
