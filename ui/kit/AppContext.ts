import { createContext, useContext } from "react";
import type { AppStatus, SessionUser } from "./types";

export interface AppContextValue {
  status: AppStatus;
  user: SessionUser;
  /** Reads app_status again; with nobody signed in the sign-in screen follows. */
  refresh: () => Promise<void>;
}

export const AppContext = createContext<AppContextValue | null>(null);

export function useApp(): AppContextValue {
  const value = useContext(AppContext);
  if (!value) throw new Error("useApp must be used inside the signed-in app");
  return value;
}
