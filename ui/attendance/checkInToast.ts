import type { ShowToast } from "../kit";

/** "<name> checked in", in the warning tone when the member was not allowed. */
export function toastCheckIn(toast: ShowToast, name: string, accessStatus: string | null | undefined): void {
  toast(`${name} checked in`, (accessStatus ?? "OK") === "OK" ? "success" : "warning");
}
