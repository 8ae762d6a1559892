import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { useAtMostEvery } from "./timing";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("asks at most once a gap", () => {
  // Asks at these times (ms from the start); the calls they cost, at these times.
  test.each([
    ["one ask is called at once", [0], [0]],
    ["asks further apart than the gap are each called at once", [0, 1500, 3000], [0, 1500, 3000]],
    ["a burst: the first at once, the rest in one call once the gap has passed", [0, 10, 20, 900], [0, 1000]],
    ["a steady stream: one call a gap, and one after the last ask", [0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 2500], [0, 1000, 2000, 3000]],
    ["an ask just after a waiting call ran waits a whole gap", [0, 500, 1001], [0, 1000, 2000]],
  ])("%s", async (_, asks, expected) => {
    const start = Date.now();
    const calls: number[] = [];
    const { result } = renderHook(() => useAtMostEvery(() => calls.push(Date.now() - start), 1000));
    let now = 0;
    for (const at of asks) {
      await act(async () => vi.advanceTimersByTime(at - now));
      now = at;
      result.current();
    }
    await act(async () => vi.advanceTimersByTime(5000));
    expect(calls).toEqual(expected);
  });

  test("a call still waiting when the screen goes is never made", async () => {
    const call = vi.fn();
    const { result, unmount } = renderHook(() => useAtMostEvery(call, 1000));
    result.current();
    result.current();
    unmount();
    await act(async () => vi.advanceTimersByTime(5000));
    expect(call).toHaveBeenCalledTimes(1);
  });
});
