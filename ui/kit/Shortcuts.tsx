import { Link } from "react-router";
import { Modal } from "./Modal";
import { Alert } from "./pieces";
import { usePreferences } from "./preferences";
import type { Role } from "./types";
import { navItemsFor } from "./navigation";
import { modifierLabel, shortcutActions } from "./shortcuts";

export function ShortcutList({ role }: { role: Role }) {
  const modifier = modifierLabel();
  const rows = [
    ...shortcutActions.map((entry) => ({ id: entry.action, label: entry.label, key: entry.key })),
    ...navItemsFor(role).map((item) => ({ id: item.id, label: `Go to ${item.label}`, key: item.shortcut })),
  ];
  return (
    <ul className="shortcut-list">
      {rows.map((row) => (
        <li key={row.id} className="shortcut-row">
          <span>{row.label}</span>
          <span className="shortcut-keys">
            <kbd>{modifier}</kbd>
            <kbd>{row.key}</kbd>
          </span>
        </li>
      ))}
    </ul>
  );
}

export function ShortcutsDialog({ role, onClose }: { role: Role; onClose: () => void }) {
  const { shortcutsEnabled } = usePreferences();
  return (
    <Modal title="Keyboard shortcuts" onClose={onClose}>
      {!shortcutsEnabled && (
        <Alert tone="warning">
          Shortcuts are turned off on this PC. Turn them on in{" "}
          <Link to="/settings/text" onClick={onClose}>
            Settings → Text size &amp; shortcuts
          </Link>
          .
        </Alert>
      )}
      <ShortcutList role={role} />
    </Modal>
  );
}
