import { afterEach, describe, expect, test, vi } from "vitest";
import { appVersion, insideShell, invoke, listen } from "./shell";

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
