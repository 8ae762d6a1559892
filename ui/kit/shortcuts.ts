import { useEffect } from "react";
import type { Role } from "./types";
import { keyName, type KeyPress } from "./keys";
import { useLatest } from "./useLatest";
import { navItemsFor } from "./navigation";
import { hasTypedWork } from "./typedWork";

export type ShortcutAction =
  | "newMember"
  | "findMember"
  | "checkIn"
  | "lock"
  | "guide"
  | "help"
  | "zoomIn"
  | "zoomOut"
  | "zoomReset";

/** The actions as the shortcut list shows them, in its order. */
export const shortcutActions: readonly { action: ShortcutAction; key: string; label: string }[] = [
  { action: "newMember", key: "N", label: "New member" },
  { action: "findMember", key: "F", label: "Find a member" },
  { action: "checkIn", key: "K", label: "Live attendance and manual check-in" },
  { action: "lock", key: "L", label: "Lock / switch user" },
  { action: "guide", key: "G", label: "Open the dashboard guide" },
  { action: "help", key: "/", label: "Show keyboard shortcuts" },
  { action: "zoomIn", key: "+", label: "Larger text" },
  { action: "zoomOut", key: "−", label: "Smaller text" },
  { action: "zoomReset", key: "0", label: "Reset text size" },
];

const keyActions: Record<string, ShortcutAction> = {
  n: "newMember",
  f: "findMember",
  k: "checkIn",
  l: "lock",
  g: "guide",
  "/": "help",
  "=": "zoomIn",
  "+": "zoomIn",
  "-": "zoomOut",
  "0": "zoomReset",
};

export function isApplePlatform(platform: string = navigator.platform): boolean {
  return /Mac|iPhone|iPad/.test(platform);
}

export const modifierLabel = (apple = isApplePlatform()) => (apple ? "⌘" : "Ctrl");

export type ShortcutMatch = { kind: "action"; action: ShortcutAction } | { kind: "go"; path: string };

type ShortcutPress = KeyPress & Pick<KeyboardEvent, "ctrlKey" | "metaKey" | "altKey">;

/** What a key press asks for, or null when it is not one of ours. */
export function matchShortcut(press: ShortcutPress, role: Role, apple: boolean): ShortcutMatch | null {
  const modifier = apple ? press.metaKey : press.ctrlKey;
  if (!modifier || press.altKey) return null;
  const key = keyName(press).toLowerCase();
  if (/^[1-9]$/.test(key)) {
    const item = navItemsFor(role).find((candidate) => candidate.shortcut === key);
    return item ? { kind: "go", path: item.path } : null;
  }
  const action = keyActions[key];
  return action ? { kind: "action", action } : null;
}

// Actions that leave the open form where it is. Lock is among them on purpose:
// it must work at once, whatever is open.
const keepsTheForm: ReadonlySet<ShortcutAction> = new Set(["lock", "help", "zoomIn", "zoomOut", "zoomReset"]);

/** Whether running a shortcut now would close a form holding typed work: it is then held back. */
export function wouldDropTypedWork(match: ShortcutMatch): boolean {
  if (match.kind === "action" && keepsTheForm.has(match.action)) return false;
  return hasTypedWork();
}

/**
 * Listens for shortcuts on the window while `enabled`. One that would close
 * a form holding typed work does nothing until that form is saved or
 * cancelled. A digit the role has
 * no item for is still kept from the browser.
 */
export function useShortcuts(
  enabled: boolean,
  role: Role,
  onGo: (path: string) => void,
  onAction: (action: ShortcutAction) => void,
): void {
  const latest = useLatest({ role, onGo, onAction });
  useEffect(() => {
    if (!enabled) return;
    const apple = isApplePlatform();
    const onKeyDown = (event: KeyboardEvent) => {
      const { role: current, onGo: go, onAction: act } = latest.current;
      const modifier = apple ? event.metaKey : event.ctrlKey;
      if (!modifier || event.altKey) return;
      if (/^[1-9]$/.test(keyName(event))) event.preventDefault();
      const match = matchShortcut(event, current, apple);
      if (!match) return;
      event.preventDefault();
      if (wouldDropTypedWork(match)) return;
      if (match.kind === "go") go(match.path);
      else act(match.action);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [enabled, latest]);
}
