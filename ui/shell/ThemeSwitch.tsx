import { Monitor, Moon, Sun } from "lucide-react";
import { type Theme, usePreferences } from "../kit/preferences";
import { SegmentedControl } from "../kit/SegmentedControl";

const choices: { theme: Theme; label: string; title?: string; icon: typeof Sun }[] = [
  { theme: "system", label: "System", title: "Follow your computer’s light or dark setting", icon: Monitor },
  { theme: "light", label: "Light", icon: Sun },
  { theme: "dark", label: "Dark", icon: Moon },
];

/** The stored choice is shown pressed, not the colours it resolved to. */
export function ThemeSwitch() {
  const { theme, setTheme } = usePreferences();
  return (
    <SegmentedControl
      label="Colour theme"
      options={choices.map((choice) => ({
        value: choice.theme,
        label: <choice.icon size={15} aria-hidden="true" />,
        name: choice.label,
        title: choice.title ?? choice.label,
      }))}
      value={theme}
      onChange={setTheme}
      className="theme-switch"
    />
  );
}
