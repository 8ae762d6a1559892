import { ImagePlus } from "lucide-react";
import { useImageChooser } from "../../kit/useImageChooser";
import { prepareLogo } from "./prepareLogo";

interface LogoPickerProps {
  value: string | null;
  onChange: (logo: string | null) => void;
}

/** The receipt logo: a preview box, add or change, and remove. */
export function LogoPicker({ value, onChange }: LogoPickerProps) {
  const { busy, error, input: chooser, choose, onFile } = useImageChooser(prepareLogo, onChange, "That logo could not be used.");
  const action = value ? "Change logo" : "Add logo";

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
