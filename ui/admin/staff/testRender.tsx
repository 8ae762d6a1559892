import { act, render } from "@testing-library/react";
import type { ReactNode } from "react";
import { MemoryRouter } from "react-router";
import { ToastProvider } from "../../kit/toast";
import type { Role } from "../../kit/types";
import { AppContext } from "../../kit/AppContext";
import { signedIn } from "../../shell/testBackend";
import type { StaffUserRow } from "./types";

/** Renders a piece of this area as the signed-in `role` ("Olu Owner", id u-1) sees it. */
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
export async function settle() {
  await act(async () => {});
}

export function staffRow(overrides: Partial<StaffUserRow> = {}): StaffUserRow {
  return {
    id: "u-2",
    fullName: "Tara Trainer",
    username: "0b9f3c1e-5d7a-4e2b-9c41-7a6f0e2d8b13",
    email: "tara@gym.example",
    phone: null,
    role: "TRAINER",
    status: "ACTIVE",
    hasPin: false,
    lastLoginAt: null,
    createdAt: "2026-01-04T08:00:00Z",
    deviceUserId: null,
    fingerprintStatus: null,
    ...overrides,
  };
}
