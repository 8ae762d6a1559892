import { Compass, Keyboard, Lock } from "lucide-react";
import { useLocation } from "react-router";
import { insideShell } from "../kit/shell";
import { ProfileAvatar } from "../kit/ProfileAvatar";
import { useApp } from "../kit/AppContext";
import { pageTitle } from "../kit/navigation";
import { useTitleWhenCut } from "../kit/useTitleWhenCut";
import { useWindowAtMost } from "../kit/useFoldBelow";
import { ThemeSwitch } from "./ThemeSwitch";
import { WindowControls } from "./WindowControls";

/**
 * At most this wide (the smallest window at the larger text sizes) the
 * buttons draw closer and smaller, so that the page title keeps its room.
 */
const COMPACT_WIDTH = 880;

interface TopBarProps {
  onLock: () => void;
  onShortcuts: () => void;
  onGuide: () => void;
}

export function TopBar({ onLock, onShortcuts, onGuide }: TopBarProps) {
  const { user } = useApp();
  const { pathname } = useLocation();
  const title = pageTitle(pathname);
  const [titleRef, titleTooltip] = useTitleWhenCut<HTMLElement>(title);
  const compact = useWindowAtMost(COMPACT_WIDTH);
  return (
    <header className={compact ? "top-bar top-bar-compact" : "top-bar"} data-drag-region>
      {/* Clicks on the breadcrumb fall through to the bar, which drags the window;
          the title takes them itself (for its tooltip) and drags as well. */}
      <p className="breadcrumb">
        <span className="breadcrumb-root">Workspace</span>
        <span className="breadcrumb-root" aria-hidden="true">
          /
        </span>
        <strong ref={titleRef} className="top-bar-title" title={titleTooltip} data-drag-region>
          {title}
        </strong>
      </p>
      <div className="top-actions">
        <ThemeSwitch />
        <button type="button" className="pill" aria-label="Keyboard shortcuts" title="Keyboard shortcuts" onClick={onShortcuts}>
          <Keyboard size={16} aria-hidden="true" />
          <span className="pill-text">Shortcuts</span>
        </button>
        <button type="button" className="pill" aria-label="Dashboard guide" title="Dashboard guide" data-tour="guide" onClick={onGuide}>
          <Compass size={16} aria-hidden="true" />
          <span className="pill-text">Guide</span>
        </button>
        <ProfileAvatar name={user.fullName} size={compact ? 30 : 34} />
        <button type="button" className="pill" aria-label="Lock" title="Lock" onClick={onLock}>
          <Lock size={16} aria-hidden="true" />
          <span className="pill-text">Lock</span>
        </button>
        {insideShell() && <WindowControls />}
      </div>
    </header>
  );
}
