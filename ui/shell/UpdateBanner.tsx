import { useEffect, useState } from "react";
import { errorText } from "../kit/errorText";
import { type DownloadEvent, relaunch, type UpdateInfo, updater } from "../kit/shell";

/** Offers an update found at start and installs it on request. */
export function UpdateBanner() {
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [progress, setProgress] = useState("");
  const [error, setError] = useState("");

  useEffect(() => {
    if (!navigator.onLine) return;
    let active = true;
    updater.check().then(
      (found) => {
        if (active) setUpdate(found);
      },
      () => {},
    );
    return () => {
      active = false;
    };
  }, []);

  if (!update) return null;

  const install = async () => {
    setError("");
    // Shown at once, so a second click cannot start a second download.
    setProgress("Downloading…");
    let total: number | null = null;
    let received = 0;
    const follow = (event: DownloadEvent) => {
      if (event.event === "Started") {
        total = event.data.contentLength || null;
      } else if (event.event === "Progress") {
        received += event.data.chunkLength;
        setProgress(total ? `${Math.min(100, Math.round((received * 100) / total))}%` : "Downloading…");
      } else {
        setProgress("Installing…");
      }
    };
    try {
      await updater.downloadAndInstall(follow);
      await relaunch();
    } catch (failure) {
      setError(errorText(failure));
      setProgress("");
    }
  };

  return (
    <div className="update-banner alert tone-info" role="status">
      <div className="update-text">
        <span>
          Ombrelin Zorivar {update.version} is available.
          <small>Fingerprint attendance pauses for about a minute while it installs.</small>
          {error && <small className="update-error">{error}</small>}
        </span>
      </div>
      <button type="button" className="button button-primary button-small" disabled={progress !== ""} onClick={install}>
        {progress || "Update now"}
      </button>
    </div>
  );
}
