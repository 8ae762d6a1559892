import { useEffect } from "react";
import { listen } from "./shell";
import type { BackendEvent } from "./types";
import { useLatest } from "./useLatest";

/** Calls the newest handler with each payload of one back-end event while the screen is shown. */
export function useEvent<T = unknown>(event: BackendEvent, handler: (payload: T) => void): void {
  const latest = useLatest(handler);
  useEffect(() => {
    let active = true;
    const unlisten = listen<T>(event, (payload) => {
      if (active) latest.current(payload);
    });
    return () => {
      active = false;
      unlisten();
    };
  }, [event, latest]);
}
