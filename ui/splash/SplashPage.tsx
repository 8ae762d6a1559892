import { useEffect, useState } from "react";
import logoUrl from "../assets/logo.svg";
import { invoke, listen } from "../kit/link";
import { appVersion } from "../kit/shell";
import { INITIAL_PROGRESS, nextProgress, percentOf, statusText, type StartupProgress } from "./progress";
import "./splash.css";

export function SplashPage() {
  const [progress, setProgress] = useState<StartupProgress>(INITIAL_PROGRESS);
  const [version, setVersion] = useState("");

  useEffect(() => {
    let active = true;
    const accept = (incoming: unknown) => {
      if (active) setProgress((shown) => nextProgress(shown, incoming));
    };
    const unlisten = listen("startup://progress", accept);
    invoke("startup_status").then(accept, () => {});
    appVersion().then(
      (v) => {
        if (active) setVersion(v);
      },
      () => {},
    );
    return () => {
      active = false;
      unlisten();
    };
  }, []);

  const percent = percentOf(progress);

  return (
    <main className="splash" aria-busy={!progress.finished}>
      <section className="splash-brand">
        <img className="splash-logo" src={logoUrl} width={64} height={64} alt="" />
        <p className="splash-tagline">Your gym. Beautifully organized.</p>
        <h1 className="splash-title">
          <span className="splash-title-strong">Ombrelin</span>
          <span className="splash-title-light">Zorivar</span>
        </h1>
        <p className="splash-version">Version {version}</p>
        <div className="splash-progress">
          <div className="splash-progress-row">
            <span className="splash-status" role="status" aria-live="polite">
              {statusText(progress)}
            </span>
            <span className="splash-percent">{percent}%</span>
          </div>
          <div
            className="splash-track"
            role="progressbar"
            aria-label="Startup progress"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={percent}
          >
            <div className="splash-fill" style={{ width: `${percent}%` }} />
          </div>
        </div>
      </section>
      <section className="splash-art" aria-hidden="true">
        <div className="splash-panel splash-panel-back" />
        <div className="splash-panel splash-panel-front" />
        <div className="splash-oval" />
        <div className="splash-words">
          <span>Stronger every day</span>
          <span>Your gym, in one place</span>
        </div>
      </section>
    </main>
  );
}
