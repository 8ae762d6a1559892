import { Plus, UserRound } from "lucide-react";
import { useRef, useState } from "react";
import { errorText } from "../kit/errorText";
import { preparePhoto } from "./preparePhoto";

interface PhotoFieldProps {
  value: string | null;
  onChange: (value: string | null) => void;
  label?: string;
}

/** A round photo chooser; the chosen file is cut to a small square first. */
export function PhotoField({ value, onChange, label = "Profile photo" }: PhotoFieldProps) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const chooser = useRef<HTMLInputElement>(null);
  const action = value ? "Change photo" : "Choose photo";

  const onFile = async (file: File | undefined) => {
    if (chooser.current) chooser.current.value = "";
    if (!file) return;
    setError("");
    setBusy(true);
    try {
      onChange(await preparePhoto(file));
    } catch (failure) {
      const message = failure instanceof Error || typeof failure === "string" ? errorText(failure) : "";
      setError(message || "That photo could not be used.");
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="photo-field">
      <button
        type="button"
        className="photo-avatar"
        aria-label={action}
        disabled={busy}
        onClick={() => chooser.current?.click()}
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
          <button type="button" className="link-button" disabled={busy} onClick={() => chooser.current?.click()}>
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
