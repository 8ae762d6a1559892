import { act, render } from "@testing-library/react";
import type { ReactNode } from "react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { vi } from "vitest";
import { PreferencesProvider, type Role, ToastProvider } from "../../kit";
import { AppContext } from "../../kit/AppContext";
import { signedIn } from "../../shell/testBackend";
import { SettingsPage } from "./SettingsPage";

interface Options {
  /** Earlier entries of the history, before `path`. */
  before?: string[];
  refresh?: () => Promise<void>;
}

function providers(role: Role, refresh: () => Promise<void>, children: ReactNode) {
  const status = signedIn(role);
  return (
    <PreferencesProvider>
      <AppContext.Provider value={{ status, user: status.user!, refresh }}>
        <ToastProvider>{children}</ToastProvider>
      </AppContext.Provider>
    </PreferencesProvider>
  );
}

/** The settings page at `path` as the signed-in `role` sees it; the router tells where it went. */
export function renderSettings(role: Role, path: string, { before = [], refresh = vi.fn(async () => {}) }: Options = {}) {
  const router = createMemoryRouter(
    [
      { path: "/settings/:section?", element: <SettingsPage /> },
      { path: "*", element: <p>Elsewhere</p> },
    ],
    { initialEntries: [...before, path], initialIndex: before.length },
  );
  const view = render(providers(role, refresh, <RouterProvider router={router} />));
  return { ...view, router, refresh };
}

/** One section alone, as `role` sees it. */
export function renderSection(role: Role, section: ReactNode, refresh: () => Promise<void> = vi.fn(async () => {})) {
  const router = createMemoryRouter([{ path: "*", element: section }]);
  return { ...render(providers(role, refresh, <RouterProvider router={router} />)), refresh };
}

/** Lets pending answers and the renders they cause happen. */
export const settle = () => act(async () => {});
