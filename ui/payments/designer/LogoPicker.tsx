import { ImagePlus } from "lucide-react";
import { useRef, useState } from "react";
import { errorText } from "../../kit/errorText";
import { prepareLogo } from "./prepareLogo";

interface LogoPickerProps {
  value: string | null;
  onChange: (logo: string | null) => void;
}

/** The receipt logo: a preview box, add or change, and remove. */
export function LogoPicker({ value, onChange }: LogoPickerProps) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const chooser = useRef<HTMLInputElement>(null);
  const action = value ? "Change logo" : "Add logo";
  const choose = () => chooser.current?.click();

  const onFile = async (file: File | undefined) => {
    // Cleared so the same file can be chosen again.
    if (chooser.current) chooser.current.value = "";
    if (!file) return;
    setError("");
    setBusy(true);
    try {
      onChange(await prepareLogo(file));
    } catch (failure) {
      const message = failure instanceof Error || typeof failure === "string" ? errorText(failure) : "";
      setError(message || "That logo could not be used.");
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="logo-picker">
      <button type="button" className="logo-box" aria-label={action} disabled={busy} onClick={choose}>
        {value ? <img src={value} alt="" /> : <ImagePlus size={24} aria-hidden="true" />}
      </button>
      <div className="logo-text">
        <div className="logo-line">
          <strong>Logo</strong>
          <span className="logo-optional">optional</span>
        </div>
        <div className="logo-line">
          <button type="button" className="logo-link" disabled={busy} onClick={choose}>
            {busy ? "Preparing…" : action}
          </button>
          {value && (
            <button type="button" className="logo-link logo-remove" onClick={() => onChange(null)}>
              Remove
            </button>
          )}
        </div>
        <small className="logo-hint">PNG with a transparent background works best.</small>
        {error && <small className="logo-error">{error}</small>}
      </div>
      <input
        ref={chooser}
        type="file"
        className="logo-file"
        accept="image/jpeg,image/png,image/webp"
        tabIndex={-1}
        aria-hidden="true"
        onChange={(event) => void onFile(event.target.files?.[0])}
      />
    </div>
  );
}
