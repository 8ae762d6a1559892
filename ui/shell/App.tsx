import { useEffect, useRef, useState } from "react";
import logoUrl from "../assets/logo.svg";
import { insideShell, invoke } from "../kit/shell";
import { reportStartupStages } from "./startupReports";
import { WindowControls } from "./WindowControls";

interface AppStatus {
  setupComplete: boolean;
  gymName: string | null;
  version: string;
}

function failureText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

// For now the main window only opens the channel to the back end and tells
// start-up that the workspace is ready; the screens come on top of this.
export function App() {
  const [status, setStatus] = useState<AppStatus | null>(null);
  const [loadError, setLoadError] = useState("");
  const reported = useRef(false);

  useEffect(() => {
    const settled = () => {
      if (reported.current) return;
      reported.current = true;
      reportStartupStages();
    };
    invoke<AppStatus>("app_status").then(
      (value) => {
        setStatus(value);
        setLoadError("");
        settled();
      },
      (error) => {
        setLoadError(failureText(error));
        settled();
      },
    );
  }, []);

  return (
    <div className="app">
      {insideShell() && (
        <header className="title-bar" data-drag-region>
          <img className="title-bar-icon" src={logoUrl} width={19} height={19} alt="" data-drag-region />
          <WindowControls />
        </header>
      )}
      <main className="app-body">
        <img src={logoUrl} width={72} height={72} alt="" />
        <h1>
          Ombrelin <span>Zorivar</span>
        </h1>
        {loadError ? (
          <p className="app-error" role="alert">
            {loadError}
          </p>
        ) : (
          status && <p className="app-version">Version {status.version}</p>
        )}
      </main>
    </div>
  );
}
