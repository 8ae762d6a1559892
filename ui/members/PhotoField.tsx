import { Plus, UserRound } from "lucide-react";
import { useImageChooser } from "../kit/useImageChooser";
import { preparePhoto } from "./preparePhoto";

interface PhotoFieldProps {
  value: string | null;
  onChange: (value: string | null) => void;
  label?: string;
}

/** A round photo chooser; the chosen file is cut to a small square first. */
export function PhotoField({ value, onChange, label = "Profile photo" }: PhotoFieldProps) {
  const { busy, error, input: chooser, choose, onFile } = useImageChooser(preparePhoto, onChange, "That photo could not be used.");
  const action = value ? "Change photo" : "Choose photo";

  return (
    <div className="photo-field">
      <button
        type="button"
        className="photo-avatar"
        aria-label={action}
        disabled={busy}
        onClick={choose}
      >
        {value ? <img src={value} alt="" /> : <UserRound size={34} aria-hidden="true" />}
        <span className="photo-plus" aria-hidden="true">
          <Plus size={12} strokeWidth={3} />
        </span>
      </button>
      <div className="photo-text">
        <div className="photo-line">
          <strong>{label}</strong>
          <span className="optional-pill">optional</span>
        </div>
        <div className="photo-line">
          <button type="button" className="link-button" disabled={busy} onClick={choose}>
            {busy ? "Preparing…" : action}
          </button>
          {value && (
            <button type="button" className="link-button muted-link" disabled={busy} onClick={() => onChange(null)}>
              Remove
            </button>
          )}
        </div>
        <small className="photo-hint">JPEG, PNG or WebP · maximum 5 MB</small>
        {error && <small className="photo-error">{error}</small>}
      </div>
      <input
        ref={chooser}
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
