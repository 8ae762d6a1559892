import { useCallback, useEffect, useRef, useState } from "react";
import { useLatest } from "./useLatest";

/** The current time, refreshed at each whole multiple of `period` ms. */
export function useClock(period = 1000): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout>;
    const schedule = () => {
      timer = setTimeout(() => {
        setNow(new Date());
        schedule();
      }, period - (Date.now() % period));
    };
    schedule();
    return () => clearTimeout(timer);
  }, [period]);
  return now;
}

/** Calls the newest callback every `ms` milliseconds while the screen is shown. */
export function useInterval(callback: () => void, ms: number): void {
  const latest = useLatest(callback);
  useEffect(() => {
    const timer = setInterval(() => latest.current(), ms);
    return () => clearInterval(timer);
  }, [ms, latest]);
}

/**
 * Asks for the newest `call` once the asking has gone quiet: `quietMs` after
 * the last ask (each ask starts the wait again), yet never later than
 * `longestMs` after the first ask still waiting, so a steady stream of asks
 * is answered too. An ask still waiting when the screen goes goes with it.
 */
export function useWhenQuiet(call: () => void, quietMs: number, longestMs: number): () => void {
  const latest = useLatest(call);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const firstWaiting = useRef<number | null>(null);
  useEffect(
    () => () => {
      clearTimeout(timer.current);
      firstWaiting.current = null;
    },
    [],
  );
  return useCallback(() => {
    const now = Date.now();
    firstWaiting.current ??= now;
    clearTimeout(timer.current);
    timer.current = setTimeout(
      () => {
        firstWaiting.current = null;
        latest.current();
      },
      Math.max(0, Math.min(quietMs, firstWaiting.current + longestMs - now)),
    );
  }, [quietMs, longestMs, latest]);
}

/**
 * Asks for the newest `call` at most once every `gapMs`: at once when the
 * last call is that long ago, else once the gap has passed, the asks made
 * meanwhile sharing that one call. A stream of asks costs one call a gap,
 * and the last ask is always followed by a call. A call still waiting when
 * the screen goes goes with it.
 */
export function useAtMostEvery(call: () => void, gapMs: number): () => void {
  const latest = useLatest(call);
  const last = useRef(-Infinity);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const gone = useRef(false);
  useEffect(() => {
    gone.current = false;
    return () => {
      gone.current = true;
      clearTimeout(timer.current);
      timer.current = undefined;
    };
  }, []);
  return useCallback(() => {
    if (gone.current || timer.current !== undefined) return;
    const run = () => {
      timer.current = undefined;
      last.current = Date.now();
      latest.current();
    };
    const wait = last.current + gapMs - Date.now();
    if (wait <= 0) run();
    else timer.current = setTimeout(run, wait);
  }, [gapMs, latest]);
}
