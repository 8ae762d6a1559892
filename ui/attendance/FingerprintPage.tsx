import { useState } from "react";
import { useApp } from "../kit/AppContext";
import { Alert, api, isOwnerOrManager, useAction, useEvent, useInterval, useLoad, useToast } from "../kit";
import { CommandsCard } from "./CommandsCard";
import { DismissMachineDialog } from "./DismissMachineDialog";
import { GatewayCard } from "./GatewayCard";
import { LinkMachineUserDialog } from "./LinkMachineUserDialog";
import { MachinesCard } from "./MachinesCard";
import { RenameMachineDialog } from "./RenameMachineDialog";
import { UnlinkedCard } from "./UnlinkedCard";
import type { DeviceRow, UnknownPunchRow } from "./types";
import { attendanceApi } from "./api";
import "./attendance.css";

const OVERVIEW_EVERY_MS = 10_000;
const RELOAD_AFTER_RESTART_MS = 1_500;

export function FingerprintPage() {
  const { user } = useApp();
  const manager = isOwnerOrManager(user.role);
  const overview = useLoad(() => api.gatewayOverview(), []);
  const unknown = useLoad(() => attendanceApi.unknownPunches(), []);
  const commands = useLoad(() => attendanceApi.listDeviceCommands(), []);
  const [linking, setLinking] = useState<UnknownPunchRow | null>(null);
  const [renaming, setRenaming] = useState<{ id: string; name: string } | null>(null);
  const [dismissing, setDismissing] = useState<DeviceRow | null>(null);
  const action = useAction();
  const toast = useToast();

  const reloadAll = () => {
    void overview.reload();
    void unknown.reload();
    void commands.reload();
  };
  useEvent("device:seen", reloadAll);
  useEvent("device:command", reloadAll);
  useEvent("attendance:punch", reloadAll);
  useInterval(() => void overview.reload(), OVERVIEW_EVERY_MS);

  async function restart() {
    const done = await action.run(async () => {
      await attendanceApi.restartGateway();
      return true;
    });
    if (!done) return;
    toast("Gateway restarting");
    setTimeout(() => void overview.reload(), RELOAD_AFTER_RESTART_MS);
  }

  // Accepts the terminal at the address shown; a refusal (it was heard from
  // elsewhere since) shows the list as it is now.
  async function accept(device: DeviceRow) {
    if (!device.waitingIp) return;
    const address = device.waitingIp;
    await action.run(async () => {
      await attendanceApi.acceptDevice(device.id, address);
      return true;
    });
    void overview.reload();
  }

  // Takes a terminal nobody accepted off the list, once asked; it stays off
  // while it calls from the same address, until the program restarts.
  async function dismiss(device: DeviceRow) {
    await action.run(async () => {
      await attendanceApi.dismissDevice(device.id);
      return true;
    });
    setDismissing(null);
    void overview.reload();
  }

  async function saveName(id: string, name: string) {
    const done = await action.run(async () => {
      await attendanceApi.renameDevice(id, name);
      return true;
    });
    if (!done) return;
    setRenaming(null);
    void overview.reload();
  }

  return (
    <section className="page">
      <header className="page-head att-head">
        <div>
          <h1>Fingerprint</h1>
          <p className="muted">
            The gateway runs inside Ombrelin and receives scans from ZKTeco machines on your local network. No internet is used.
          </p>
        </div>
        {manager && (
          <button type="button" className="button" disabled={action.busy} onClick={() => void restart()}>
            Restart gateway
          </button>
        )}
      </header>
      <Alert tone="danger">{overview.error || action.error}</Alert>
      {overview.data && (
        <div className="fp-grid">
          <GatewayCard overview={overview.data} />
          <MachinesCard
            devices={overview.data.devices ?? []}
            canManage={manager}
            busy={action.busy}
            onRename={(device) => setRenaming({ id: device.id, name: device.name })}
            onAccept={(device) => void accept(device)}
            onDismiss={setDismissing}
          />
        </div>
      )}
      <UnlinkedCard rows={unknown.data ?? []} onLink={setLinking} />
      <CommandsCard
        rows={commands.data ?? []}
        onCancel={(id) =>
          attendanceApi.cancelDeviceCommand(id).then(
            () => void commands.reload(),
            () => {},
          )
        }
      />
      {linking && (
        <LinkMachineUserDialog
          punch={linking}
          onClose={() => setLinking(null)}
          onDone={() => {
            setLinking(null);
            void unknown.reload();
          }}
        />
      )}
      {dismissing && (
        <DismissMachineDialog
          device={dismissing}
          busy={action.busy}
          onCancel={() => setDismissing(null)}
          onConfirm={() => void dismiss(dismissing)}
        />
      )}
      {renaming && (
        <RenameMachineDialog
          name={renaming.name}
          busy={action.busy}
          onChange={(name) => setRenaming({ ...renaming, name })}
          onCancel={() => setRenaming(null)}
          onSave={() => void saveName(renaming.id, renaming.name)}
        />
      )}
    </section>
  );
}
