import { useEffect } from "react";
import type { EventName, PayloadOf } from "./link";
import { listen } from "./link";
import { useLatest } from "./useLatest";

/** Calls the newest handler with each payload of one back-end event while the screen is shown. */
export function useEvent<K extends EventName>(event: K, handler: (payload: PayloadOf<K>) => void): void {
  const latest = useLatest(handler);
  useEffect(() => {
    let active = true;
    const unlisten = listen(event, (payload) => {
      if (active) latest.current(payload);
    });
    return () => {
      active = false;
      unlisten();
    };
  }, [event, latest]);
}
