import { useEffect, useRef, useState } from "react";
import { Outlet, useLocation, useNavigate } from "react-router";
import { errorText } from "../kit/errorText";
import { stepTextScale, usePreferences } from "../kit/preferences";
import { useToast } from "../kit/toast";
import { useApp } from "../kit/AppContext";
import { focusHeading } from "../kit/focus";
import { pageTitle } from "../kit/navigation";
import { GuideContext } from "../kit/guide";
import { GuidedTour, useGuideController } from "./GuidedTour";
import { NotificationsStrip } from "./NotificationsStrip";
import { PageErrorBoundary } from "./PageErrorBoundary";
import { usePunchToasts } from "./punchToasts";
import { ShortcutsDialog } from "../kit/Shortcuts";
import { type ShortcutAction, useShortcuts } from "../kit/shortcuts";
import { Sidebar } from "./Sidebar";
import { TopBar } from "./TopBar";
import { UpdateBanner } from "./UpdateBanner";
import { useGatewayDown } from "./useGatewayDown";
import { shellApi } from "./api";

/** The signed-in layout: sidebar, top bar and the page area of the current route. */
let openedBySignIn = false;
/** Tells the workspace about to open that the user has just signed in. */
export const openWorkspaceAfterSignIn = () => {
  openedBySignIn = true;
};

export function AppShell() {
  const { user, refresh } = useApp();
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const toast = useToast();
  const gatewayDown = useGatewayDown(user.role);
  const { textScale, setTextScale, shortcutsEnabled } = usePreferences();
  const guide = useGuideController();
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  usePunchToasts();
  const main = useRef<HTMLElement>(null);

  // A new screen takes the keyboard to its heading, unless it has put the focus somewhere of its own.
  const screen = pageTitle(pathname);
  // Opened by signing in, the first screen is new to the user as well; opened by a reload, the page starts at its top.
  const shownScreen = useRef<string | null>(openedBySignIn ? null : screen);
  useEffect(() => {
    openedBySignIn = false;
  }, []);
  useEffect(() => {
    if (shownScreen.current === screen) return;
    shownScreen.current = screen;
    const active = document.activeElement;
    if (main.current?.contains(active) && active !== main.current) return;
    if (active?.closest('[role="dialog"]')) return;
    return focusHeading(main.current);
  }, [screen]);

  const skipToContent = () => {
    const area = main.current;
    if (!area || area.querySelector("h1")) return void focusHeading(area);
    area.tabIndex = -1;
    area.focus();
  };

  const lock = async () => {
    try {
      await shellApi.logout();
    } catch (failure) {
      toast(errorText(failure), "danger");
    }
    navigate("/");
    await refresh();
  };

  // Each shortcut press is news to its screen, also to the one already shown (Ctrl+F on Members).
  const shortcutPresses = useRef(0);
  const goByShortcut = (path: string) => navigate(path, { state: { shortcut: ++shortcutPresses.current } });

  const actions: Record<ShortcutAction, () => void> = {
    newMember: () => navigate("/members?new=1"),
    findMember: () => goByShortcut("/members?focus=1"),
    checkIn: () => navigate("/attendance"),
    lock: () => void lock(),
    guide: guide.start,
    help: () => setShortcutsOpen(true),
    zoomIn: () => setTextScale(stepTextScale(textScale, 1)),
    zoomOut: () => setTextScale(stepTextScale(textScale, -1)),
    zoomReset: () => setTextScale(1),
  };
  // The tour keeps the window to itself: no shortcut takes the page away from under it.
  useShortcuts(shortcutsEnabled && !guide.open, user.role, goByShortcut, (action) => actions[action]());

  return (
    <GuideContext.Provider value={guide.start}>
      <a
        className="skip-link"
        href="#"
        onClick={(event) => {
          event.preventDefault();
          skipToContent();
        }}
      >
        Skip to content
      </a>
      <div className="workspace">
        <Sidebar gatewayDown={gatewayDown} onLock={lock} />
        <div className="workspace-main">
          <TopBar onLock={lock} onShortcuts={() => setShortcutsOpen(true)} onGuide={guide.start} />
          <NotificationsStrip role={user.role} />
          <main ref={main} className="page-area">
            <UpdateBanner />
            <PageErrorBoundary resetKey={pathname} onHome={() => navigate("/")}>
              <Outlet />
            </PageErrorBoundary>
          </main>
        </div>
      </div>
      {shortcutsOpen && <ShortcutsDialog role={user.role} onClose={() => setShortcutsOpen(false)} />}
      {guide.open && <GuidedTour onEnd={guide.end} />}
    </GuideContext.Provider>
  );
}
