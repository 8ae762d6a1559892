import { Outlet, useLocation, useNavigate } from "react-router";
import { api } from "../kit/api";
import { errorText } from "../kit/errorText";
import { useToast } from "../kit/toast";
import { useApp } from "./AppContext";
import { PageErrorBoundary } from "./PageErrorBoundary";
import { Sidebar } from "./Sidebar";
import { TopBar } from "./TopBar";
import { UpdateBanner } from "./UpdateBanner";
import { useGatewayDown } from "./useGatewayDown";

/** The signed-in layout: sidebar, top bar and the page area of the current route. */
export function AppShell() {
  const { user, refresh } = useApp();
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const toast = useToast();
  const gatewayDown = useGatewayDown(user.role);

  const lock = async () => {
    try {
      await api.logout();
    } catch (failure) {
      toast(errorText(failure), "danger");
    }
    navigate("/");
    await refresh();
  };

  return (
    <div className="workspace">
      <Sidebar gatewayDown={gatewayDown} onLock={lock} />
      <div className="workspace-main">
        <TopBar onLock={lock} />
        <main className="page-area">
          <UpdateBanner />
          <PageErrorBoundary resetKey={pathname} onHome={() => navigate("/")}>
            <Outlet />
          </PageErrorBoundary>
        </main>
      </div>
    </div>
  );
}
