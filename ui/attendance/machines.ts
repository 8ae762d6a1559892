import type { BadgeTone } from "../kit";
import type { CommandStatus, DeviceCommandRow, DeviceRow } from "./types";
import { countText } from "../kit/counts";

export const DEFAULT_GATEWAY_PORT = 3000;
const ONLINE_WINDOW_MS = 180_000;

/** A terminal is online when it made contact less than three minutes ago. */
export function isOnline(device: Pick<DeviceRow, "lastSeenAt">, now: number): boolean {
  if (!device.lastSeenAt) return false;
  const seen = Date.parse(device.lastSeenAt);
  return !Number.isNaN(seen) && now - seen < ONLINE_WINDOW_MS;
}

export const gatewayTone = (state: string): BadgeTone =>
  state === "RUNNING" ? "success" : state === "ERROR" ? "danger" : "warning";

const commandTones: Record<CommandStatus, BadgeTone> = {
  COMPLETED: "success",
  FAILED: "danger",
  CANCELLED: "neutral",
  PENDING: "warning",
  SENT: "warning",
};

export const commandTone = (status: CommandStatus): BadgeTone => commandTones[status] ?? "neutral";

export function commandStatusText(row: Pick<DeviceCommandRow, "status" | "returnCode">): string {
  const text = row.status.toLowerCase();
  return row.status === "FAILED" && row.returnCode ? `${text} (${row.returnCode})` : text;
}

export const isWaiting = (row: Pick<DeviceCommandRow, "status">) => row.status === "PENDING" || row.status === "SENT";

export const scansText = (count: number) => countText(count, "earlier scan", "earlier scans");
