import { act, render } from "@testing-library/react";
import type { ReactNode } from "react";
import { MemoryRouter } from "react-router";
import { vi } from "vitest";
import { ToastProvider, type Role } from "../../kit";
import { AppContext } from "../../kit/AppContext";
import { GuideContext } from "../../kit/guide";
import { signedIn } from "../../shell/testBackend";

/** Renders a screen of this area as the signed-in `role` sees it; `startGuide` stands in for the tour. */
export function renderAs(role: Role, ui: ReactNode, startGuide: () => void = () => {}) {
  const status = signedIn(role);
  return render(
    <AppContext.Provider value={{ status, user: status.user!, refresh: async () => {} }}>
      <GuideContext.Provider value={startGuide}>
        <ToastProvider>
          <MemoryRouter>{ui}</MemoryRouter>
        </ToastProvider>
      </GuideContext.Provider>
    </AppContext.Provider>,
  );
}

/** Lets pending answers and the renders they cause happen. */
export async function settle(ms = 0) {
  await act(async () => {
    if (ms > 0) await vi.advanceTimersByTimeAsync(ms);
  });
}
