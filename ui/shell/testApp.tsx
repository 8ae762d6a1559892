import { PreferencesProvider, storageKeys } from "../kit/preferences";
import { App } from "./App";

/** The page as main.tsx renders it. */
export function TestApp() {
  return (
    <PreferencesProvider>
      <App />
    </PreferencesProvider>
  );
}

/** The guide counts as seen on this PC, so it does not start over the screen. */
export function markGuideSeen() {
  localStorage.setItem(storageKeys.guide, "done");
}
