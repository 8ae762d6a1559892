import { Badge, EmptyState, formatDateTime } from "../kit";
import { isOnline } from "./machines";
import type { DeviceRow } from "./types";

interface MachinesCardProps {
  devices: DeviceRow[];
  canManage: boolean;
  busy: boolean;
  onRename: (device: DeviceRow) => void;
  onAccept: (device: DeviceRow) => void;
}

export function MachinesCard({ devices, canManage, busy, onRename, onAccept }: MachinesCardProps) {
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
                    {device.serialNumber} · {device.lastIp ?? "—"}
                  </small>
                  {device.accepted === false && (
                    <div className="fp-accept">
                      <Badge tone="warning">Waiting for acceptance</Badge>
                      <small className="muted">Address {device.lastIp ?? "—"}</small>
                      <small>Punches from this terminal are refused until it is accepted.</small>
                      {canManage && (
                        <button type="button" className="button button-primary button-small" disabled={busy} onClick={() => onAccept(device)}>
                          Accept
                        </button>
                      )}
                    </div>
                  )}
                </td>
                <td>
                  <Badge tone={isOnline(device, now) ? "success" : "warning"}>{isOnline(device, now) ? "online" : "not seen recently"}</Badge>
                  <small className="muted fp-seen">{formatDateTime(device.lastSeenAt)}</small>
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
