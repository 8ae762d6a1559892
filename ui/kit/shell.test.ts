import { afterEach, describe, expect, test, vi } from "vitest";
import { appVersion, insideShell, invoke, listen, relaunch, updater } from "./shell";

afterEach(() => {
  delete window.__shell;
});

describe("shell door", () => {
  test("outside the desktop program calls fail with one text and listening does nothing", async () => {
    expect(insideShell()).toBe(false);
    await expect(invoke("app_status")).rejects.toBe("The desktop program is not available.");
    await expect(appVersion()).rejects.toBe("The desktop program is not available.");
    expect(listen("startup://progress", () => {})).toBeTypeOf("function");
  });

  test("inside it, calls pass through unchanged", async () => {
    const fake = { invoke: vi.fn().mockResolvedValue({ ok: 1 }), listen: vi.fn(() => () => {}) };
    window.__shell = fake as unknown as NonNullable<Window["__shell"]>;
    expect(insideShell()).toBe(true);
    await expect(invoke("app_status")).resolves.toEqual({ ok: 1 });
    expect(fake.invoke).toHaveBeenCalledWith("app_status", {});
  });
});

describe("updater and restart", () => {
  test("download events reach the caller while the call runs, and no longer after", async () => {
    const handlers = new Set<(payload: unknown) => void>();
    let settle = () => {};
    const fake = {
      listen: vi.fn((event: string, handler: (payload: unknown) => void) => {
        expect(event).toBe("updater://download");
        handlers.add(handler);
        return () => handlers.delete(handler);
      }),
      request: vi.fn(() => new Promise<void>((resolve) => (settle = resolve))),
    };
    window.__shell = fake as unknown as NonNullable<Window["__shell"]>;
    const seen: unknown[] = [];
    const done = updater.downloadAndInstall((event) => seen.push(event));
    handlers.forEach((handler) => handler({ event: "Progress", data: { chunkLength: 10 } }));
    settle();
    await done;
    expect(fake.request).toHaveBeenCalledWith("updater", "downloadAndInstall");
    expect(seen).toEqual([{ event: "Progress", data: { chunkLength: 10 } }]);
    expect(handlers.size).toBe(0);
  });

  test("a failed install rejects with its text and stops listening", async () => {
    const unlisten = vi.fn();
    window.__shell = {
      listen: () => unlisten,
      request: () => Promise.reject("The update is not signed by us."),
    } as unknown as NonNullable<Window["__shell"]>;
    await expect(updater.downloadAndInstall(() => {})).rejects.toBe("The update is not signed by us.");
    expect(unlisten).toHaveBeenCalled();
  });

  test("relaunch is the process request", async () => {
    const request = vi.fn().mockResolvedValue(null);
    window.__shell = { request } as unknown as NonNullable<Window["__shell"]>;
    await relaunch();
    expect(request).toHaveBeenCalledWith("process", "relaunch");
  });
});
