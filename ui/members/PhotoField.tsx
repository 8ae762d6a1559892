import { Plus, UserRound } from "lucide-react";
import { ImageChooserField } from "../kit/ImageChooserField";
import { preparePhoto } from "./preparePhoto";

interface PhotoFieldProps {
  value: string | null;
  onChange: (value: string | null) => void;
  label?: string;
}

/** A round photo chooser; the chosen file is cut to a small square first. */
export function PhotoField({ value, onChange, label = "Profile photo" }: PhotoFieldProps) {
  return (
    <ImageChooserField
      value={value}
      onChange={onChange}
      prepare={preparePhoto}
      failed="That photo could not be used."
      label={label}
      chooseLabel="Choose photo"
      changeLabel="Change photo"
      hint="JPEG, PNG or WebP · maximum 5 MB"
      placeholder={<UserRound size={34} aria-hidden="true" />}
      badge={<Plus size={12} strokeWidth={3} />}
      shape="round"
      className="photo-field"
    />
  );
}
