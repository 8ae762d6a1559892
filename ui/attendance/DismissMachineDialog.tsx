import { FormDialog } from "../kit";
import type { DeviceRow } from "./types";

interface DismissMachineDialogProps {
  device: DeviceRow;
  busy: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}

/** Asks before a waiting terminal goes off the list, saying for how long. */
export function DismissMachineDialog({ device, busy, onCancel, onConfirm }: DismissMachineDialogProps) {
  const address = device.waitingIp ?? device.lastIp;
  return (
    <FormDialog title="Dismiss this machine?" onClose={onCancel} onSubmit={onConfirm} submitLabel="Dismiss" submitDisabled={busy} danger>
      <p>
        {device.name} ({device.serialNumber}) leaves the list.{" "}
        {address
          ? `While it keeps calling from ${address} it stays off the list, and its punches stay refused, until Ombrelin is restarted.`
          : "Its punches stay refused."}
      </p>
    </FormDialog>
  );
}
