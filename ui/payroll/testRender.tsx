import { act, render } from "@testing-library/react";
import type { ReactNode } from "react";
import { MemoryRouter, useLocation } from "react-router";
import { ToastProvider } from "../kit";
import { AppContext } from "../kit/AppContext";
import { signedIn } from "../shell/testBackend";

/** Where the router is, for tests that read the address. */
export const location = { search: "" };

function LocationProbe() {
  location.search = useLocation().search;
  return null;
}

/** Renders a payroll screen as the owner of "Iron Temple" sees it, at `entry`. */
export function renderAsOwner(ui: ReactNode, entry = "/payroll") {
  const status = signedIn("OWNER");
  return render(
    <AppContext.Provider value={{ status, user: status.user!, refresh: async () => {} }}>
      <ToastProvider>
        <MemoryRouter initialEntries={[entry]}>
          {ui}
          <LocationProbe />
        </MemoryRouter>
      </ToastProvider>
    </AppContext.Provider>,
  );
}

/** Lets pending answers and the renders they cause happen. */
export async function settle() {
  await act(async () => {});
}

/** The back end's refusal while the month's pay run is approved. */
export const MONTH_LOCKED = "This month's pay run is already approved. Void it before changing attendance.";
