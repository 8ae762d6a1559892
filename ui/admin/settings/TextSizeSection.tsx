import { Type } from "lucide-react";
import { textScales, usePreferences } from "../../kit";
import { useApp } from "../../kit/AppContext";
import { ShortcutList } from "../../kit/Shortcuts";
import { SectionHeader } from "../../kit/SectionHeader";

export function TextSizeSection() {
  const { textScale, setTextScale, shortcutsEnabled, setShortcutsEnabled } = usePreferences();
  const { user } = useApp();
  const index = textScales.findIndex((scale) => scale === textScale);
  const smallest = index <= 0;
  const largest = index === textScales.length - 1;

  return (
    <div className="card settings-card">
      <SectionHeader
        eyebrow="Reading & keyboard"
        title="Text size & shortcuts"
        icon={Type}
        description="Make text and controls smaller or larger. These preferences stay on this PC."
      />
      <div className="scale-strip">
        <button
          type="button"
          className="button button-small"
          aria-label="Smaller text"
          disabled={smallest}
          onClick={() => setTextScale(textScales[index - 1])}
        >
          A−
        </button>
        <strong className="scale-value" aria-live="polite">
          {Math.round(textScale * 100)}%
        </strong>
        <button
          type="button"
          className="button button-small"
          aria-label="Larger text"
          disabled={largest}
          onClick={() => setTextScale(textScales[index + 1])}
        >
          A+
        </button>
        <button type="button" className="button button-ghost button-small" disabled={textScale === 1} onClick={() => setTextScale(1)}>
          Reset
        </button>
      </div>
      <label className="check-row">
        <input type="checkbox" checked={shortcutsEnabled} onChange={(event) => setShortcutsEnabled(event.target.checked)} />
        <span>Enable keyboard shortcuts</span>
      </label>
      <div className={shortcutsEnabled ? "shortcut-box" : "shortcut-box dimmed"}>
        <ShortcutList role={user.role} />
      </div>
    </div>
  );
}
