import { act, render } from "@testing-library/react";
import type { ReactNode } from "react";
import { MemoryRouter, Route, Routes } from "react-router";
import { ToastProvider, type Role } from "../kit";
import { AppContext } from "../kit/AppContext";
import { signedIn } from "../shell/testBackend";

/** Renders a screen of this area as the signed-in `role` sees it, at `path` of `route`. */
export function renderAs(role: Role, ui: ReactNode, { path = "/", route = "/" } = {}) {
  const status = signedIn(role);
  return render(
    <AppContext.Provider value={{ status, user: status.user!, refresh: async () => {} }}>
      <ToastProvider>
        <MemoryRouter initialEntries={[path]}>
          <Routes>
            <Route path={route} element={ui} />
            <Route path="*" element={<p>Elsewhere</p>} />
          </Routes>
        </MemoryRouter>
      </ToastProvider>
    </AppContext.Provider>,
  );
}

/** Lets pending answers and the renders they cause happen. */
export async function settle() {
  await act(async () => {});
}
