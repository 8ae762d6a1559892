import { RefreshCw } from "lucide-react";
import { useState } from "react";
import { Alert, errorText, useAction } from "../../kit";
import { relaunch, type UpdateInfo, updater } from "../../kit/shell";
import { useApp } from "../../kit/AppContext";
import { SectionHeader } from "../../kit/SectionHeader";

const failed = (failure: unknown) => `Update failed. (${errorText(failure)})`;

export function AppUpdatesSection() {
  const { status } = useApp();
  const [message, setMessage] = useState("");
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  // The kit's action keeps the keyboard on the button while it is disabled; failures show as the message.
  const { busy, run } = useAction();

  const check = () =>
    run(async () => {
      setMessage("Checking for updates…");
      try {
        const found = await updater.check();
        setUpdate(found);
        setMessage(found ? `Version ${found.version} is available. Save your work before restarting.` : "You have the latest version.");
      } catch (failure) {
        setMessage(failed(failure));
      }
    });

  const install = (offered: UpdateInfo) =>
    run(async () => {
      setMessage(`Downloading and verifying version ${offered.version}…`);
      try {
        await updater.downloadAndInstall(() => {});
        await relaunch();
      } catch (failure) {
        // The update stays held, so the button still offers to install it.
        setMessage(failed(failure));
      }
    });

  return (
    <div className="card settings-card">
      <SectionHeader
        eyebrow="Keep current"
        title="App updates"
        icon={RefreshCw}
        description="Ombrelin checks for updates when this PC is online. Your data stays as it is; fingerprint attendance pauses for about a minute while an update installs."
      />
      <dl className="settings-facts">
        <dt>Installed version</dt>
        <dd>{status.version}</dd>
      </dl>
      <div className="settings-actions">
        <button
          type="button"
          className="button button-primary"
          disabled={busy}
          onClick={() => void (update ? install(update) : check())}
        >
          {update ? "Install update and restart" : "Check for updates"}
        </button>
      </div>
      <Alert tone="info">{message}</Alert>
    </div>
  );
}
