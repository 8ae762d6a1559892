import { type DependencyList, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { coalesce } from "./coalesce";
import { errorText } from "./errorText";
import { useEvent } from "./useEvent";
import { useLatest } from "./useLatest";

/**
 * Loads a screen's data when it is shown, whenever `deps` change, and when
 * events meant for the page were dropped ("events:reload"). Reloads
 * are coalesced: however many events ask for one, at most one load runs and
 * one more waits behind it, and that one uses the newest loader. An answer
 * for older `deps` (a search typed further meanwhile) is dropped.
 */
export function useLoad<T>(loader: () => Promise<T>, deps: DependencyList) {
  const [data, setData] = useState<T | undefined>(undefined);
  const [error, setError] = useState("");
  const [loading, setLoading] = useState(true);
  const latestLoader = useLatest(loader);
  const depsVersion = useRef(0);
  const shown = useRef(true);

  const run = useCallback(async () => {
    const mine = depsVersion.current;
    const current = () => shown.current && mine === depsVersion.current;
    setLoading(true);
    try {
      const value = await latestLoader.current();
      if (!current()) return;
      setData(value);
      setError("");
    } catch (failure) {
      if (!current()) return;
      setError(errorText(failure));
    } finally {
      if (current()) setLoading(false);
    }
  }, [latestLoader]);

  const reload = useMemo(() => coalesce(run), [run]);
  // The page fell behind and lost events: the database holds the truth.
  useEvent("events:reload", () => void reload());

  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  useEffect(() => {
    depsVersion.current++;
    void reload();
  }, deps);

  return { data, error, loading, reload, setData };
}
