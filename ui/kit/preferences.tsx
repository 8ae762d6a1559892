import { createContext, type ReactNode, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useState } from "react";
import { webView } from "./shell";

// What this PC keeps for itself: the page's local storage, never the
// database, so each front-desk PC has its own look.

export type Theme = "light" | "dark" | "system";
export type ResolvedTheme = "light" | "dark";

export const storageKeys = {
  theme: "ombrelin.theme",
  textScale: "ombrelin.textScale",
  shortcuts: "ombrelin.shortcuts",
  guide: "ombrelin.local.guide",
} as const;

export const textScales = [0.85, 0.9, 1, 1.1, 1.2, 1.3] as const;

const DARK_QUERY = "(prefers-color-scheme: dark)";

/** A stored value, or null when there is none or storage cannot be read. */
export function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** Stores a value; without working storage the change lasts until reload. */
export function writeStored(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // storage full or refused: the in-memory value still applies
  }
}

export function readTheme(): Theme {
  const stored = readStored(storageKeys.theme);
  return stored === "light" || stored === "dark" ? stored : "system";
}

export function readTextScale(): number {
  const stored = readStored(storageKeys.textScale);
  return textScales.find((scale) => String(scale) === stored) ?? 1;
}

export function readShortcutsEnabled(): boolean {
  return readStored(storageKeys.shortcuts) !== "0";
}

/** The nearest of `textScales`; on a tie the smaller one. */
export function nearestTextScale(value: number): number {
  let best = 1;
  let bestDistance = Infinity;
  for (const scale of textScales) {
    const distance = Math.abs(scale - value);
    // Binary fractions make exact ties differ in the last bits.
    if (distance < bestDistance - 1e-9) {
      best = scale;
      bestDistance = distance;
    }
  }
  return best;
}

/** The next scale up (+1) or down (-1), staying at the ends. */
export function stepTextScale(current: number, direction: 1 | -1): number {
  const index = textScales.indexOf(nearestTextScale(current) as (typeof textScales)[number]);
  const next = Math.min(textScales.length - 1, Math.max(0, index + direction));
  return textScales[next];
}

function systemPrefersDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches;
}

/** The desktop's light or dark preference, followed while the page is open. */
function useSystemTheme(): ResolvedTheme {
  const [dark, setDark] = useState(systemPrefersDark);
  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const query = window.matchMedia(DARK_QUERY);
    const onChange = () => setDark(query.matches);
    onChange();
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }, []);
  return dark ? "dark" : "light";
}

export interface Preferences {
  theme: Theme;
  resolvedTheme: ResolvedTheme;
  setTheme: (theme: Theme) => void;
  textScale: number;
  setTextScale: (scale: number) => void;
  shortcutsEnabled: boolean;
  setShortcutsEnabled: (enabled: boolean) => void;
}

const PreferencesContext = createContext<Preferences | null>(null);

export function PreferencesProvider({ children }: { children: ReactNode }) {
  const [theme, setThemeState] = useState(readTheme);
  const [textScale, setTextScaleState] = useState(readTextScale);
  const [shortcutsEnabled, setShortcutsState] = useState(readShortcutsEnabled);
  const systemTheme = useSystemTheme();
  const resolvedTheme = theme === "system" ? systemTheme : theme;

  // Before paint, so a dark PC never flashes light.
  useLayoutEffect(() => {
    document.documentElement.setAttribute("data-theme", resolvedTheme);
  }, [resolvedTheme]);

  useEffect(() => {
    // The whole page, controls included, is zoomed by the web view itself.
    webView.setZoom(textScale).catch(() => {});
  }, [textScale]);

  const setTheme = useCallback((next: Theme) => {
    setThemeState(next);
    writeStored(storageKeys.theme, next);
  }, []);

  const setTextScale = useCallback((value: number) => {
    const scale = nearestTextScale(value);
    setTextScaleState(scale);
    writeStored(storageKeys.textScale, String(scale));
  }, []);

  const setShortcutsEnabled = useCallback((enabled: boolean) => {
    setShortcutsState(enabled);
    writeStored(storageKeys.shortcuts, enabled ? "1" : "0");
  }, []);

  const value = useMemo(
    () => ({ theme, resolvedTheme, setTheme, textScale, setTextScale, shortcutsEnabled, setShortcutsEnabled }),
    [theme, resolvedTheme, setTheme, textScale, setTextScale, shortcutsEnabled, setShortcutsEnabled],
  );
  return <PreferencesContext.Provider value={value}>{children}</PreferencesContext.Provider>;
}

export function usePreferences(): Preferences {
  const value = useContext(PreferencesContext);
  if (!value) throw new Error("usePreferences must be used inside PreferencesProvider");
  return value;
}
