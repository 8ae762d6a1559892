import type { ReactNode } from "react";

interface SegmentedControlProps<T extends string> {
  /** Names the group for screen readers. */
  label: string;
  options: readonly (readonly [value: T, text: ReactNode])[];
  value: T;
  onChange: (value: T) => void;
  /** The area's own hook for its layout. */
  className?: string;
}

/** A row of buttons of which exactly one is pressed. */
export function SegmentedControl<T extends string>({ label, options, value, onChange, className }: SegmentedControlProps<T>) {
  return (
    <div className={className ? `segmented ${className}` : "segmented"} role="group" aria-label={label}>
      {options.map(([option, text]) => (
        <button key={option} type="button" className="segmented-option" aria-pressed={option === value} onClick={() => onChange(option)}>
          {text}
        </button>
      ))}
    </div>
  );
}
