import { Monitor, Moon, Palette, Sun, type LucideIcon } from "lucide-react";
import type { KeyboardEvent } from "react";
import { keyName, type Theme, usePreferences } from "../../kit";
import { SectionHeader } from "../../kit/SectionHeader";

const THEMES: { id: Theme; label: string; icon: LucideIcon; note: string }[] = [
  { id: "light", label: "Light", icon: Sun, note: "Bright rooms and daytime desks" },
  { id: "dark", label: "Dark", icon: Moon, note: "Easier on the eyes early and late" },
  { id: "system", label: "Match this PC", icon: Monitor, note: "Follows this PC's light or dark setting" },
];

export function AppearanceSection() {
  const { theme, setTheme } = usePreferences();

  // A radio group: the arrow keys move the choice, as in any other.
  function onKeyDown(event: KeyboardEvent<HTMLDivElement>) {
    const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[keyName(event)];
    if (!step) return;
    event.preventDefault();
    const at = THEMES.findIndex((entry) => entry.id === theme);
    const next = (at + step + THEMES.length) % THEMES.length;
    setTheme(THEMES[next].id);
    event.currentTarget.querySelectorAll<HTMLButtonElement>('[role="radio"]')[next]?.focus();
  }
  return (
    <div className="card settings-card">
      <SectionHeader
        eyebrow="This PC"
        title="Appearance"
        icon={Palette}
        description="Choose how Ombrelin looks on this computer. Other PCs keep their own setting."
      />
      <div className="theme-cards" role="radiogroup" aria-label="Theme" onKeyDown={onKeyDown}>
        {THEMES.map(({ id, label, icon: Icon, note }) => (
          <button
            key={id}
            type="button"
            role="radio"
            aria-checked={theme === id}
            tabIndex={theme === id ? 0 : -1}
            className={theme === id ? "theme-card selected" : "theme-card"}
            onClick={() => setTheme(id)}
          >
            <span className="theme-chip" aria-hidden="true">
              <Icon size={20} />
            </span>
            <h3>{label}</h3>
            <small className="muted">{note}</small>
          </button>
        ))}
      </div>
    </div>
  );
}
