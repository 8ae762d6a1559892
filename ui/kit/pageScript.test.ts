// The script the program injects into its pages (shell/page/shell_api.js):
// the events of one interval arrive as one batch, and every listener still
// sees every event, once, in order.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { beforeAll, expect, test, vi } from "vitest";

type Deliver = (batchJson: string) => void;
type Listen = (event: string, handler: (payload: unknown) => void) => () => void;

let deliver: Deliver;
let listen: Listen;

beforeAll(() => {
  const source = readFileSync(resolve(__dirname, "../../shell/page/shell_api.js"), "utf8");
  const postMessage = vi.fn(() => Promise.resolve(JSON.stringify({ ok: null })));
  Object.assign(window, { webkit: { messageHandlers: { ombrelin: { postMessage } } } });
  new Function(source)();
  const page = window as unknown as { __shellDeliver: Deliver; __shell: { listen: Listen } };
  deliver = page.__shellDeliver;
  listen = page.__shell.listen;
});

const batch = (...events: [string, unknown][]) => JSON.stringify(events);

test("each listener sees each event of a batch once, in the order they happened", () => {
  const seen: string[] = [];
  const stops = [
    listen("attendance:punch", (p) => seen.push(`a:punch ${(p as { n: number }).n}`)),
    listen("attendance:punch", (p) => seen.push(`b:punch ${(p as { n: number }).n}`)),
    listen("device:seen", (p) => seen.push(`a:seen ${(p as { serial: string }).serial}`)),
  ];
  deliver(
    batch(
      ["attendance:punch", { n: 1 }],
      ["device:seen", { isNew: true, serial: "SIM1" }],
      ["nobody:listens", null],
      ["attendance:punch", { n: 2 }],
    ),
  );
  deliver(batch(["attendance:punch", { n: 3 }]));
  expect(seen).toEqual([
    "a:punch 1",
    "b:punch 1",
    "a:seen SIM1",
    "a:punch 2",
    "b:punch 2",
    "a:punch 3",
    "b:punch 3",
  ]);
  stops.forEach((stop) => stop());
});

test("a failing listener stops neither the others nor the rest of the batch", () => {
  const errors = vi.spyOn(console, "error").mockImplementation(() => {});
  const seen: number[] = [];
  const stops = [
    listen("attendance:punch", () => {
      throw new Error("broken screen");
    }),
    listen("attendance:punch", (p) => seen.push((p as { n: number }).n)),
  ];
  deliver(batch(["attendance:punch", { n: 1 }], ["attendance:punch", { n: 2 }]));
  expect(seen).toEqual([1, 2]);
  expect(errors).toHaveBeenCalledTimes(2);
  stops.forEach((stop) => stop());
  errors.mockRestore();
});

test("a listener that stops during a batch sees none of its later events", () => {
  const seen: number[] = [];
  const stop = listen("attendance:punch", (p) => {
    seen.push((p as { n: number }).n);
    stop();
  });
  deliver(batch(["attendance:punch", { n: 1 }], ["attendance:punch", { n: 2 }]));
  expect(seen).toEqual([1]);
});

test("thousands of events in one batch all reach the listener", () => {
  const seen: number[] = [];
  const stop = listen("attendance:punch", (p) => seen.push((p as { n: number }).n));
  const events = Array.from({ length: 5000 }, (_, n) => ["attendance:punch", { n }] as [string, unknown]);
  deliver(batch(...events));
  expect(seen).toEqual(events.map(([, p]) => (p as { n: number }).n));
  stop();
});
