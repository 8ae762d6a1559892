import { type ReactNode, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../kit/errorText";
import { keepFocusThroughDisabling, keepFocusThroughRemoval } from "../kit/focusKeeper";
import { insideShell } from "../kit/shell";
import { ToastProvider } from "../kit/toast";
import type { AppStatus } from "../kit/types";
import { AppContext } from "../kit/AppContext";
import { openWorkspaceAfterSignIn } from "./AppShell";
import { DatabaseProblemScreen } from "./DatabaseProblemScreen";
import { ErrorPage } from "./ErrorPage";
import { SetupWizard, SignInScreen } from "./FirstScreens";
import { ThemeSwitch } from "./ThemeSwitch";
import { WorkspaceRoutes } from "./routes";
import { reportStartupStages } from "./startupReports";
import { WindowTitleBar } from "./WindowTitleBar";
import { shellApi } from "./api";

/** Everything but the workspace sits below the window's own title bar. */
function Framed({ children }: { children?: ReactNode }) {
  const framed = insideShell();
  return (
    <div className={framed ? "app framed" : "app"}>
      {framed && <WindowTitleBar />}
      <div className="app-content">{children}</div>
    </div>
  );
}

/** The main window's page: asks the back end what to show first. */
export function App() {
  const [status, setStatus] = useState<AppStatus | null>(null);
  const [loadError, setLoadError] = useState("");
  const reported = useRef(false);

  const refresh = useCallback(async () => {
    try {
      const next = await shellApi.appStatus();
      setStatus(next);
      setLoadError("");
    } catch (failure) {
      setLoadError(errorText(failure));
    }
  }, []);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  useEffect(() => {
    const stopDisabling = keepFocusThroughDisabling();
    const stopRemoval = keepFocusThroughRemoval();
    return () => {
      stopDisabling();
      stopRemoval();
    };
  }, []);

  useEffect(() => {
    if (reported.current || (!status && !loadError)) return;
    reported.current = true;
    reportStartupStages();
  }, [status, loadError]);

  const user = status?.user ?? null;
  const context = useMemo(() => (status && user ? { status, user, refresh } : null), [status, user, refresh]);

  if (loadError) {
    return (
      <Framed>
        <ErrorPage detail={loadError} onRetry={() => void refresh()} />
      </Framed>
    );
  }
  if (!status) return <Framed />;
  if (status.databaseProblem) {
    // Neither the wizard nor the sign-in form: the file cannot tell whether the gym is set up or who may sign in.
    return (
      <ToastProvider>
        <Framed key="database-problem">
          <DatabaseProblemScreen problem={status.databaseProblem} onRestored={() => void refresh()} tools={<ThemeSwitch />} />
        </Framed>
      </ToastProvider>
    );
  }
  if (!status.setupComplete) {
    return (
      <ToastProvider>
        {/* Its own page, so the sign-in screen after a restore starts at the top, not where the wizard was scrolled. */}
        <Framed key="setup">
          <SetupWizard onComplete={() => void refresh()} tools={<ThemeSwitch />} />
        </Framed>
      </ToastProvider>
    );
  }
  if (context) {
    return (
      <ToastProvider>
        <AppContext.Provider value={context}>
          <WorkspaceRoutes />
        </AppContext.Provider>
      </ToastProvider>
    );
  }
  return (
    <ToastProvider>
      <Framed key="sign-in">
        <SignInScreen
          gymName={status.gymName}
          version={status.version}
          onSignedIn={() => {
            openWorkspaceAfterSignIn();
            void refresh();
          }}
          tools={<ThemeSwitch />}
        />
      </Framed>
    </ToastProvider>
  );
}
