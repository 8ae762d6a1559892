import { useEffect, useState } from "react";
import { appWindow } from "../kit/shell";

export function WindowControls() {
  const [maximized, setMaximized] = useState(false);

  useEffect(() => {
    let active = true;
    const read = () =>
      appWindow.isMaximized().then(
        (value) => {
          if (active) setMaximized(value);
        },
        () => {},
      );
    read();
    const unlisten = appWindow.onResized(read);
    return () => {
      active = false;
      unlisten();
    };
  }, []);

  const toggleLabel = maximized ? "Restore window" : "Maximize window";
  return (
    <div className="window-controls">
      <button type="button" title="Minimize window" aria-label="Minimize window" onClick={() => appWindow.minimize().catch(() => {})}>
        <svg viewBox="0 0 12 12" aria-hidden="true">
          <path d="M2 6.5h8" />
        </svg>
      </button>
      <button type="button" title={toggleLabel} aria-label={toggleLabel} onClick={() => appWindow.toggleMaximize().catch(() => {})}>
        <svg viewBox="0 0 12 12" aria-hidden="true">
          {maximized ? <path d="M3.5 4.5h5v5h-5zM4.5 4.5v-2h5v5h-1" /> : <path d="M2.5 2.5h7v7h-7z" />}
        </svg>
      </button>
      <button
        type="button"
        className="window-close"
        title="Close window"
        aria-label="Close window"
        onClick={() => appWindow.close().catch(() => {})}
      >
        <svg viewBox="0 0 12 12" aria-hidden="true">
          <path d="M3 3l6 6M9 3l-6 6" />
        </svg>
      </button>
    </div>
  );
}
