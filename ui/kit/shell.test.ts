import { afterEach, describe, expect, test, vi } from "vitest";
import {
  appVersion,
  appWindow,
  autostart,
  insideShell,
  invoke,
  listen,
  openUrl,
  relaunch,
  updater,
  webView,
  type DownloadEvent,
} from "./shell";

afterEach(() => {
  delete window.__shell;
});

type Handler = (payload: unknown) => void;

// A stand-in for the page script: requests answer from `answers`, listeners
// are kept so a test can send events while a request is pending.
function fakeShell(answer: (kind: string, op: string) => Promise<unknown> = () => Promise.resolve(null)) {
  const listeners = new Map<string, Set<Handler>>();
  const fake = {
    invoke: vi.fn().mockResolvedValue({ ok: 1 }),
    request: vi.fn(answer),
    listen: vi.fn((event: string, handler: Handler) => {
      const set = listeners.get(event) ?? new Set<Handler>();
      listeners.set(event, set);
      set.add(handler);
      return () => set.delete(handler);
    }),
    emit: (event: string, payload: unknown) => listeners.get(event)?.forEach((handler) => handler(payload)),
    listening: (event: string) => listeners.get(event)?.size ?? 0,
  };
  window.__shell = fake as unknown as NonNullable<Window["__shell"]>;
  return fake;
}

describe("shell door", () => {
  test("outside the desktop program calls fail with one text and listening does nothing", async () => {
    expect(insideShell()).toBe(false);
    for (const call of [
      () => invoke("app_status"),
      appVersion,
      appWindow.minimize,
      autostart.isEnabled,
      updater.check,
      () => updater.downloadAndInstall(() => {}),
      relaunch,
    ]) {
      await expect(call()).rejects.toBe("The desktop program is not available.");
    }
    expect(listen("startup://progress", () => {})).toBeTypeOf("function");
    expect(appWindow.onResized(() => {})).toBeTypeOf("function");
  });

  test("inside it, calls pass through unchanged", async () => {
    const fake = fakeShell();
    expect(insideShell()).toBe(true);
    await expect(invoke("app_status")).resolves.toEqual({ ok: 1 });
    expect(fake.invoke).toHaveBeenCalledWith("app_status", {});
  });

  const operations: [string, () => Promise<unknown>, string, string][] = [
    ["appVersion", appVersion, "app", "version"],
    ["appWindow.minimize", appWindow.minimize, "window", "minimize"],
    ["appWindow.toggleMaximize", appWindow.toggleMaximize, "window", "toggleMaximize"],
    ["appWindow.close", appWindow.close, "window", "close"],
    ["appWindow.isMaximized", appWindow.isMaximized, "window", "isMaximized"],
    ["appWindow.startDragging", appWindow.startDragging, "window", "startDragging"],
    ["autostart.enable", autostart.enable, "autostart", "enable"],
    ["autostart.disable", autostart.disable, "autostart", "disable"],
    ["autostart.isEnabled", autostart.isEnabled, "autostart", "isEnabled"],
    ["updater.check", updater.check, "updater", "check"],
    ["relaunch", relaunch, "process", "relaunch"],
    ["webView.zoom", webView.zoom, "webview", "zoom"],
  ];
  test.each(operations)("%s is the desktop operation %s", async (_name, call, kind, op) => {
    const fake = fakeShell((k, o) => Promise.resolve(`${k}.${o}`));
    await expect(call()).resolves.toBe(`${kind}.${op}`);
    expect(fake.request).toHaveBeenCalledTimes(1);
    expect(fake.request.mock.calls[0].slice(0, 2)).toEqual([kind, op]);
  });

  test("the zoom level travels as the argument level", async () => {
    const fake = fakeShell();
    await webView.setZoom(1.2);
    expect(fake.request).toHaveBeenCalledWith("webview", "setZoom", { level: 1.2 });
  });

  test("a link leaves through the opener with its address as the argument url", async () => {
    const fake = fakeShell();
    await openUrl("https://example.org/help");
    expect(fake.request).toHaveBeenCalledWith("opener", "openUrl", { url: "https://example.org/help" });
    delete window.__shell;
    await expect(openUrl("https://example.org/help")).rejects.toBe("The desktop program is not available.");
  });

  test("a failed operation rejects with the program's plain text", async () => {
    fakeShell(() => Promise.reject("This window is gone."));
    await expect(appWindow.isMaximized()).rejects.toBe("This window is gone.");
  });

  test("resize events reach the handler until it stops listening", () => {
    const fake = fakeShell();
    const sizes: unknown[] = [];
    const stop = appWindow.onResized((size) => sizes.push(size));
    fake.emit("shell://window-resized", { width: 1000, height: 700 });
    stop();
    fake.emit("shell://window-resized", { width: 1100, height: 720 });
    expect(sizes).toEqual([{ width: 1000, height: 700 }]);
  });
});

describe("updater", () => {
  const started: DownloadEvent = { event: "Started", data: { contentLength: 1000 } };
  const progress: DownloadEvent = { event: "Progress", data: { chunkLength: 250 } };
  const finished: DownloadEvent = { event: "Finished" };

  test("download events reach the caller while the install runs, and stop with it", async () => {
    let settle: (value: unknown) => void = () => {};
    const fake = fakeShell(() => new Promise((resolve) => (settle = resolve)));
    const events: DownloadEvent[] = [];
    const install = updater.downloadAndInstall((event) => events.push(event));
    expect(fake.request).toHaveBeenCalledWith("updater", "downloadAndInstall");
    for (const event of [started, progress, finished]) fake.emit("updater://download", event);
    settle(null);
    await expect(install).resolves.toBeUndefined();
    expect(events).toEqual([started, progress, finished]);
    expect(fake.listening("updater://download")).toBe(0);
  });

  test("a failed install rejects with its text and stops listening too", async () => {
    const fake = fakeShell(() => Promise.reject("The update's signature does not match the downloaded package."));
    await expect(updater.downloadAndInstall(() => {})).rejects.toBe(
      "The update's signature does not match the downloaded package.",
    );
    expect(fake.listening("updater://download")).toBe(0);
  });
});
