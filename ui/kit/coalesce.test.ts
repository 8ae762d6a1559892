import { describe, expect, test } from "vitest";
import { coalesce } from "./coalesce";

/** A load whose runs are answered by hand, counting how many started. */
function manualLoad() {
  const answers: (() => void)[] = [];
  const load = { started: 0, running: 0, most: 0 };
  const run = () =>
    new Promise<void>((resolve) => {
      load.started++;
      load.running++;
      load.most = Math.max(load.most, load.running);
      answers.push(() => {
        load.running--;
        resolve();
      });
    });
  const answerNext = async () => {
    answers.shift()!();
    for (let turn = 0; turn < 5; turn++) await Promise.resolve();
  };
  return { load, run, answerNext };
}

describe("coalesce", () => {
  test("a burst while a run is in flight queues exactly one more run", async () => {
    const { load, run, answerNext } = manualLoad();
    const request = coalesce(run);
    void request();
    await Promise.resolve();
    for (let event = 0; event < 1000; event++) void request();
    expect(load.started).toBe(1);
    await answerNext();
    expect(load.started).toBe(2);
    await answerNext();
    expect(load.started).toBe(2);
    expect(load.most).toBe(1);
  });

  test("requests in the same turn share one run", async () => {
    const { load, run, answerNext } = manualLoad();
    const request = coalesce(run);
    const first = request();
    const second = request();
    expect(load.started).toBe(1);
    await answerNext();
    await Promise.all([first, second]);
    expect(load.started).toBe(1);
  });

  test("a request settles only after a run that started after it", async () => {
    const { run, answerNext } = manualLoad();
    const request = coalesce(run);
    void request();
    await Promise.resolve();
    let settled = false;
    void request().then(() => (settled = true));
    await answerNext();
    expect(settled).toBe(false);
    await answerNext();
    expect(settled).toBe(true);
  });

  test("a failed run does not stop the queued one", async () => {
    const settle: { fail: (error: Error) => void; done: () => void }[] = [];
    let runs = 0;
    const request = coalesce(
      () =>
        new Promise<void>((done, fail) => {
          runs++;
          settle.push({ done, fail });
        }),
    );
    const first = request();
    await Promise.resolve();
    // Asked while the first is in flight: queued behind it.
    const second = request();
    expect(runs).toBe(1);
    settle[0].fail(new Error("locked"));
    await expect(first).rejects.toThrow("locked");
    for (let turn = 0; turn < 5; turn++) await Promise.resolve();
    expect(runs).toBe(2);
    settle[1].done();
    await expect(second).resolves.toBeUndefined();
  });
});
