import { useState } from "react";
import { Outlet, useLocation, useNavigate } from "react-router";
import { errorText } from "../kit/errorText";
import { stepTextScale, usePreferences } from "../kit/preferences";
import { useToast } from "../kit/toast";
import { useApp } from "../kit/AppContext";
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

  const lock = async () => {
    try {
      await shellApi.logout();
    } catch (failure) {
      toast(errorText(failure), "danger");
    }
    navigate("/");
    await refresh();
  };

  const actions: Record<ShortcutAction, () => void> = {
    newMember: () => navigate("/members?new=1"),
    findMember: () => navigate("/members?focus=1"),
    checkIn: () => navigate("/attendance"),
    lock: () => void lock(),
    guide: guide.start,
    help: () => setShortcutsOpen(true),
    zoomIn: () => setTextScale(stepTextScale(textScale, 1)),
    zoomOut: () => setTextScale(stepTextScale(textScale, -1)),
    zoomReset: () => setTextScale(1),
  };
  // The tour keeps the window to itself: no shortcut takes the page away from under it.
  useShortcuts(shortcutsEnabled && !guide.open, user.role, navigate, (action) => actions[action]());

  return (
    <GuideContext.Provider value={guide.start}>
      <div className="workspace">
        <Sidebar gatewayDown={gatewayDown} onLock={lock} />
        <div className="workspace-main">
          <TopBar onLock={lock} onShortcuts={() => setShortcutsOpen(true)} onGuide={guide.start} />
          <NotificationsStrip role={user.role} />
          <main className="page-area">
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
