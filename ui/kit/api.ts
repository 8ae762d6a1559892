import type { ArgsParam, CommandName, ResultOf } from "./link";
import { invoke } from "./link";

/**
 * Calls one command. Keys whose value is undefined are left out, so the back
 * end sees them as absent rather than as null.
 */
export function send<K extends CommandName>(command: K, ...args: ArgsParam<K>): Promise<ResultOf<K>> {
  const present: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args[0] ?? {})) {
    if (value !== undefined) present[key] = value;
  }
  return invoke(command, ...([present] as ArgsParam<K>));
}

/**
 * The commands the kit's shared loads and several areas ask alike; every other
 * command lives in the api module of the area that owns it. Each rejects with
 * the back end's text.
 */
export const api = {
  getSettings: () => send("get_settings"),
  dashboard: () => send("dashboard_summary"),
  gatewayOverview: () => send("gateway_overview"),
  // Asked by areas that the owner area's screens already open, so they sit
  // here rather than make the two areas import each other.
  // `limit`: how many members to take before the plan filter (the back end's cap when left out).
  listMembers: (search?: string, status?: string, plan?: string, limit?: number) =>
    send("list_members", { search, status, plan, limit }),
  listUsers: () => send("list_users"),
  listPackages: (includeInactive: boolean = false) => send("list_packages", { includeInactive }),
  // Both the first-run wizard and the settings restore a backup.
  restoreBackup: (path: string, ownerPassword?: string) => send("restore_backup", { path, ownerPassword }),
};

export type Api = typeof api;
