import { useEffect, useSyncExternalStore } from "react";
import { coalesce } from "./coalesce";
import { errorText } from "./errorText";
import { listen } from "./link";

export interface SharedState<T> {
  data: T | undefined;
  /** The last load's failure; cleared by the next success. */
  error: string;
  loading: boolean;
}

export interface SharedLoad<T> {
  /** The shared answer for a piece of the screen; loads when the piece is shown. */
  use(enabled?: boolean): SharedState<T> & { reload: () => Promise<void> };
  reload(): Promise<void>;
}

const initial = { data: undefined, error: "", loading: true };

/**
 * One load shared by every piece of the screen that shows the same answer
 * (the overview and the notifications strip both show the day's summary), so
 * an event that both follow costs one call, not one per piece. Reloads are
 * coalesced as in `useLoad`, and one reload follows "events:reload" as
 * there. When the last piece goes, the answer is dropped.
 */
export function sharedLoad<T>(loader: () => Promise<T>): SharedLoad<T> {
  let state: SharedState<T> = initial;
  let users = 0;
  let epoch = 0;
  let stopListening = () => {};
  const listeners = new Set<() => void>();

  const update = (change: Partial<SharedState<T>>) => {
    state = { ...state, ...change };
    listeners.forEach((listener) => listener());
  };

  const load = async () => {
    if (users === 0) return;
    const mine = epoch;
    if (!state.loading) update({ loading: true });
    try {
      const data = await loader();
      if (mine === epoch) update({ data, error: "", loading: false });
    } catch (failure) {
      if (mine === epoch) update({ error: errorText(failure), loading: false });
    }
  };
  // Made anew when the last piece goes, so an answer that never came does not hold up the next screen.
  let request = coalesce(load);
  const reload = () => request();

  const subscribe = (listener: () => void) => {
    listeners.add(listener);
    return () => void listeners.delete(listener);
  };
  const snapshot = () => state;

  function use(enabled = true) {
    const current = useSyncExternalStore(subscribe, snapshot);
    useEffect(() => {
      if (!enabled) return;
      // One listener for all pieces, so dropped events cost one call.
      if (users++ === 0) stopListening = listen("events:reload", () => void reload());
      void reload();
      return () => {
        if (--users > 0) return;
        stopListening();
        epoch++;
        state = initial;
        request = coalesce(load);
      };
    }, [enabled]);
    return { ...current, reload };
  }

  return { use, reload };
}
