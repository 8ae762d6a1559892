import { act, render } from "@testing-library/react";
import type { ReactNode } from "react";
import { MemoryRouter } from "react-router";
import { ToastProvider, type Role } from "../kit";
import { AppContext } from "../kit/AppContext";
import { signedIn } from "../shell/testBackend";

/** Renders a piece of this area as the signed-in `role` sees it, at `path`. */
export function renderAs(role: Role, ui: ReactNode, path = "/") {
  const status = signedIn(role);
  return render(
    <AppContext.Provider value={{ status, user: status.user!, refresh: async () => {} }}>
      <ToastProvider>
        <MemoryRouter initialEntries={[path]}>{ui}</MemoryRouter>
      </ToastProvider>
    </AppContext.Provider>,
  );
}

/** Lets pending answers and the renders they cause happen. */
export async function settle() {
  await act(async () => {});
}

/** The toasts on screen, as text. */
export const toastTexts = () =>
  Array.from(document.querySelectorAll(".toast .toast-body span")).map((element) => element.textContent);
