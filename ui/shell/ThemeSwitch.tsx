import { Monitor, Moon, Sun } from "lucide-react";
import { type Theme, usePreferences } from "../kit/preferences";

const choices: { theme: Theme; label: string; title?: string; icon: typeof Sun }[] = [
  { theme: "system", label: "System", title: "Follow your computer’s light or dark setting", icon: Monitor },
  { theme: "light", label: "Light", icon: Sun },
  { theme: "dark", label: "Dark", icon: Moon },
];

/** The stored choice is shown pressed, not the colours it resolved to. */
export function ThemeSwitch() {
  const { theme, setTheme } = usePreferences();
  return (
    <div className="theme-switch" role="group" aria-label="Colour theme">
      {choices.map((choice) => (
        <button
          key={choice.theme}
          type="button"
          className="theme-choice"
          aria-pressed={theme === choice.theme}
          aria-label={choice.label}
          title={choice.title ?? choice.label}
          onClick={() => setTheme(choice.theme)}
        >
          <choice.icon size={15} aria-hidden="true" />
        </button>
      ))}
    </div>
  );
}
