import { send } from "../../kit/api";
import type { GymSettings, OpeningDay } from "../../kit/link";

/** The settings area's commands: the gym's settings, opening hours and backups. */
export const settingsApi = {
  updateSettings: (input: GymSettings) => send("update_settings", { input }),
  getOpeningHours: () => send("get_opening_hours"),
  saveOpeningHours: (days: OpeningDay[]) => send("save_opening_hours", { days }),
  createBackup: (path: string) => send("create_backup", { path }),
  listAutoBackups: () => send("list_auto_backups"),
  exportData: (path: string) => send("export_data", { path }),
};
