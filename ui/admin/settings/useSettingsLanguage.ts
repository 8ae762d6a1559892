import { useCallback, useEffect, useState } from "react";
import { settingsTranslations } from "./translations";

export type SettingsLanguage = "en" | "si" | "ta";

// One key names both the stored value and the window event, so every user of
// the hook redraws when any of them changes the language.
export const SETTINGS_LANGUAGE_KEY = "velmar.gym.settings-language";

function storedLanguage(): SettingsLanguage {
  try {
    const value = window.localStorage.getItem(SETTINGS_LANGUAGE_KEY);
    return value === "si" || value === "ta" ? value : "en";
  } catch {
    return "en";
  }
}

export function translate(language: SettingsLanguage, key: string): string {
  if (language === "en") return key;
  return settingsTranslations[key]?.[language] ?? key;
}

export function useSettingsLanguage() {
  const [language, setState] = useState<SettingsLanguage>(storedLanguage);

  useEffect(() => {
    const follow = () => setState(storedLanguage());
    window.addEventListener(SETTINGS_LANGUAGE_KEY, follow);
    return () => window.removeEventListener(SETTINGS_LANGUAGE_KEY, follow);
  }, []);

  const setLanguage = useCallback((next: SettingsLanguage) => {
    try {
      window.localStorage.setItem(SETTINGS_LANGUAGE_KEY, next);
    } catch {
      // Storage full or blocked: the choice still applies until the page closes.
    }
    setState(next);
    window.dispatchEvent(new Event(SETTINGS_LANGUAGE_KEY));
  }, []);

  const t = useCallback((key: string) => translate(language, key), [language]);
  return { language, setLanguage, t };
}
