import type { ButtonHTMLAttributes } from "react";

interface DangerButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  /** "solid" for the button that confirms a destructive step, "quiet" for one that starts it. */
  look?: "solid" | "quiet";
  small?: boolean;
}

/** A button for an action that removes, voids or cancels something. */
export function DangerButton({ look = "quiet", small = false, className, type = "button", ...rest }: DangerButtonProps) {
  const classes = ["button", look === "solid" ? "button-danger-solid" : "button-danger", small && "button-small", className];
  return <button type={type} className={classes.filter(Boolean).join(" ")} {...rest} />;
}
