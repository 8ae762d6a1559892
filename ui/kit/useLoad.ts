import { type DependencyList, useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "./errorText";
import { useLatest } from "./useLatest";

/**
 * Loads a screen's data when it is shown and whenever `deps` change. Only the
 * newest load counts: an older answer that arrives late (a search typed
 * further meanwhile) is dropped.
 */
export function useLoad<T>(loader: () => Promise<T>, deps: DependencyList) {
  const [data, setData] = useState<T | undefined>(undefined);
  const [error, setError] = useState("");
  const [loading, setLoading] = useState(true);
  const latestLoader = useLatest(loader);
  const generation = useRef(0);

  const reload = useCallback(async () => {
    const mine = ++generation.current;
    setLoading(true);
    try {
      const value = await latestLoader.current();
      if (mine !== generation.current) return;
      setData(value);
      setError("");
    } catch (failure) {
      if (mine !== generation.current) return;
      setError(errorText(failure));
    } finally {
      if (mine === generation.current) setLoading(false);
    }
  }, [latestLoader]);

  useEffect(() => {
    void reload();
  }, deps);

  return { data, error, loading, reload, setData };
}
