import { vi } from "vitest";

/**
 * How long a test waits for what must happen before calling it hung: far
 * past what any load makes of a step (a loaded machine makes a test slower,
 * never red).
 */
export const HANG_GUARD_MS = 10 * 60 * 1000;

/** Retries `check` until it passes; fails only once the hang guard has run out. */
export function eventually<T>(check: () => T | Promise<T>): Promise<T> {
  return vi.waitFor(check, { timeout: HANG_GUARD_MS, interval: 20 });
}
