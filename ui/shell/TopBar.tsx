import { Lock } from "lucide-react";
import { useLocation } from "react-router";
import { insideShell } from "../kit/shell";
import { ProfileAvatar } from "../kit/ProfileAvatar";
import { useApp } from "./AppContext";
import { pageTitle } from "./navigation";
import { WindowControls } from "./WindowControls";

export function TopBar({ onLock }: { onLock: () => void }) {
  const { user } = useApp();
  const { pathname } = useLocation();
  return (
    <header className="top-bar" data-drag-region>
      {/* Clicks on the breadcrumb fall through to the bar, which drags the window. */}
      <p className="breadcrumb">
        <span className="breadcrumb-root">Workspace</span>
        <span className="breadcrumb-root" aria-hidden="true">
          /
        </span>
        <strong>{pageTitle(pathname)}</strong>
      </p>
      <div className="top-actions">
        <ProfileAvatar name={user.fullName} size={34} />
        <button type="button" className="pill" aria-label="Lock" title="Lock" onClick={onLock}>
          <Lock size={16} aria-hidden="true" />
          <span className="pill-text">Lock</span>
        </button>
        {insideShell() && <WindowControls />}
      </div>
    </header>
  );
}
