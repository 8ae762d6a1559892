// The settings area: what the workspace routes and other areas may use.

export { SettingsPage } from "./SettingsPage";
export { SETTINGS_SECTIONS, type SettingsSection } from "./sections";
export { useSettingsLanguage, type SettingsLanguage } from "./useSettingsLanguage";
