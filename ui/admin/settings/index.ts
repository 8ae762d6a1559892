// The settings area: what the workspace routes and other areas may use.

export { SettingsPage } from "./SettingsPage";
export { SETTINGS_SECTIONS, type SettingsSection } from "./sections";
export { SectionHeader } from "./SectionHeader";
export { useSettingsLanguage, type SettingsLanguage } from "./useSettingsLanguage";
