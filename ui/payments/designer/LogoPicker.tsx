import { ImagePlus } from "lucide-react";
import { ImageChooserField } from "../../kit/ImageChooserField";
import { prepareLogo } from "./prepareLogo";

interface LogoPickerProps {
  value: string | null;
  onChange: (logo: string | null) => void;
}

/** The receipt logo: a preview box, add or change, and remove. */
export function LogoPicker({ value, onChange }: LogoPickerProps) {
  return (
    <ImageChooserField
      value={value}
      onChange={onChange}
      prepare={prepareLogo}
      failed="That logo could not be used."
      label="Logo"
      chooseLabel="Add logo"
      changeLabel="Change logo"
      hint="PNG with a transparent background works best."
      placeholder={<ImagePlus size={24} aria-hidden="true" />}
      shape="wide"
      className="logo-picker"
    />
  );
}
