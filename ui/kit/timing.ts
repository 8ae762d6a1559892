import { useEffect, useState } from "react";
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
