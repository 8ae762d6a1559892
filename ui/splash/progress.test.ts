import { describe, expect, test } from "vitest";
import { INITIAL_PROGRESS, nextProgress, percentOf, statusText, type StartupProgress } from "./progress";

const record = (done: number, finished = false, label = "Starting fingerprint attendance…"): StartupProgress => ({
  done,
  total: 5,
  label,
  finished,
});

describe("splash progress rules", () => {
  test.each([
    [record(2), record(3), record(3)],
    [record(3), record(2), record(3)],
    [record(3), record(3, false, "Loading your gym settings…"), record(3, false, "Loading your gym settings…")],
    [record(3), { done: "4" }, record(3)],
    [record(3), null, record(3)],
  ])("shown %j, incoming %j -> %j", (shown, incoming, expected) => {
    expect(nextProgress(shown, incoming)).toEqual(expected);
  });

  test.each([
    [0, 5, 0],
    [1, 5, 20],
    [2, 5, 40],
    [5, 5, 100],
    [1, 3, 33],
    [2, 3, 67],
    [0, 0, 0],
  ])("%i of %i is %i percent", (done, total, percent) => {
    expect(percentOf({ ...record(done), total })).toBe(percent);
  });

  test("status is the label until finished", () => {
    expect(statusText(INITIAL_PROGRESS)).toBe("Starting Ombrelin…");
    expect(statusText(record(4, false, "Preparing your workspace…"))).toBe("Preparing your workspace…");
    expect(statusText(record(5, true, "Ready"))).toBe("Ready. Opening your workspace…");
  });
});
