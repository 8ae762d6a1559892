import { Badge, DangerButton, EmptyState, formatDateTime, unbroken } from "../kit";
import { isOnline } from "./machines";
import type { DeviceRow } from "./types";

interface MachinesCardProps {
  devices: DeviceRow[];
  canManage: boolean;
  busy: boolean;
  onRename: (device: DeviceRow) => void;
  onAccept: (device: DeviceRow) => void;
  onDismiss: (device: DeviceRow) => void;
}

export function MachinesCard({ devices, canManage, busy, onRename, onAccept, onDismiss }: MachinesCardProps) {
  // Worked out at each drawing: the overview reloads every few seconds.
  const now = Date.now();
  return (
    <div className="card fp-card">
      <h2 className="card-title">Machines</h2>
      {devices.length === 0 ? (
        <EmptyState>No machine has connected yet. Set the server address above on the machine; it appears here within a minute.</EmptyState>
      ) : (
        <table className="att-table fp-machines">
          <tbody>
            {devices.map((device) => (
              <tr key={device.id}>
                <td>
                  <strong>{device.name}</strong>
                  <small className="muted mono fp-serial">
                    {device.serialNumber} · {(device.accepted ? device.lastIp : device.waitingIp ?? device.lastIp) ?? "—"}
                  </small>
                  {!device.accepted && (
                    <div className="fp-accept">
                      <small className="muted">Address {device.waitingIp ?? "—"}</small>
                      <small>Punches from this terminal are refused until it is accepted.</small>
                      {canManage && (
                        <div className="fp-accept-actions">
                          {device.waitingIp && (
                            <button type="button" className="button button-primary button-small" disabled={busy} onClick={() => onAccept(device)}>
                              Accept
                            </button>
                          )}
                          <DangerButton small disabled={busy} onClick={() => onDismiss(device)}>
                            Dismiss
                          </DangerButton>
                        </div>
                      )}
                    </div>
                  )}
                  {device.accepted && device.waitingIp && (
                    <div className="fp-accept">
                      <small className="muted">Also heard from {device.waitingIp}</small>
                      <small>Its scans count only from {device.lastIp}. Accept the new address only if the machine’s address has changed.</small>
                      {canManage && (
                        <button type="button" className="button button-small" disabled={busy} onClick={() => onAccept(device)}>
                          Accept
                        </button>
                      )}
                    </div>
                  )}
                </td>
                <td>
                  {device.accepted ? (
                    <Badge tone={isOnline(device, now) ? "success" : "warning"}>{isOnline(device, now) ? "online" : "not seen recently"}</Badge>
                  ) : (
                    <Badge tone="warning">Waiting for acceptance</Badge>
                  )}
                  <small className="muted fp-seen">{unbroken(formatDateTime(device.lastSeenAt))}</small>
                </td>
                {canManage && (
                  <td className="fp-actions">
                    <button type="button" className="button button-ghost button-small" onClick={() => onRename(device)}>
                      Rename
                    </button>
                  </td>
                )}
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}
