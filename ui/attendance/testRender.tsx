import { vi } from "vitest";
import { act, render } from "@testing-library/react";
import type { ReactNode } from "react";
import { MemoryRouter } from "react-router";
import { ToastProvider } from "../kit";
import type { Role } from "../kit";
import { AppContext } from "../kit/AppContext";
import { signedIn } from "../shell/testBackend";

/** Renders a screen of this area as the signed-in `role` sees it. */
export function renderAs(role: Role, ui: ReactNode) {
  const status = signedIn(role);
  return render(
    <AppContext.Provider value={{ status, user: status.user!, refresh: async () => {} }}>
      <ToastProvider>
        <MemoryRouter>{ui}</MemoryRouter>
      </ToastProvider>
    </AppContext.Provider>,
  );
}

/** Lets pending answers and the renders they cause happen. */
export async function settle(ms = 0) {
  await act(async () => {
    if (ms > 0) await vi.advanceTimersByTimeAsync(ms);
  });
}
