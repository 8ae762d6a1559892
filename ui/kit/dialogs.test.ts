import { afterEach, describe, expect, test, vi } from "vitest";
import { askQuestion, pickFile, pickFiles, pickFolder, pickSavePath } from "./dialogs";

afterEach(() => {
  delete window.__shell;
});

function fakeShell(answer: unknown) {
  const request = vi.fn(() => Promise.resolve(answer));
  window.__shell = { invoke: vi.fn(), listen: vi.fn(), request } as unknown as NonNullable<Window["__shell"]>;
  return request;
}

const BACKUPS = [{ name: "Ombrelin backup", extensions: ["db"] }];

describe("native dialogs", () => {
  test.each([
    ["pickFile", () => pickFile({ filters: BACKUPS }), ["/a.db"], "/a.db", { multiple: false, directory: false, filters: BACKUPS }],
    ["pickFile cancelled", () => pickFile(), null, null, { multiple: false, directory: false }],
    ["pickFiles", () => pickFiles(), ["/a", "/b"], ["/a", "/b"], { multiple: true, directory: false }],
    ["pickFiles cancelled", () => pickFiles(), null, [], { multiple: true, directory: false }],
    ["pickFolder", () => pickFolder({ title: "Where" }), ["/home"], "/home", { title: "Where", multiple: false, directory: true }],
  ])("%s asks the open dialog and answers in the screen's shape", async (_, call, shellAnswer, expected, args) => {
    const request = fakeShell(shellAnswer);
    await expect(call()).resolves.toEqual(expected);
    expect(request).toHaveBeenCalledWith("dialog", "open", args);
  });

  test("save passes its default path and answers the chosen path or null", async () => {
    const request = fakeShell("/home/o/backup.db");
    await expect(pickSavePath({ defaultPath: "backup.db" })).resolves.toBe("/home/o/backup.db");
    expect(request).toHaveBeenCalledWith("dialog", "save", { defaultPath: "backup.db" });
    fakeShell(null);
    await expect(pickSavePath()).resolves.toBeNull();
  });

  test("a question carries its message, kind and button texts", async () => {
    const request = fakeShell(false);
    await expect(askQuestion("Delete this member?", { kind: "warning", okLabel: "Delete", cancelLabel: "Keep" })).resolves.toBe(
      false,
    );
    expect(request).toHaveBeenCalledWith("dialog", "ask", {
      message: "Delete this member?",
      kind: "warning",
      okLabel: "Delete",
      cancelLabel: "Keep",
    });
  });

  test("outside the desktop program a dialog fails with the plain text", async () => {
    await expect(pickFile()).rejects.toBe("The desktop program is not available.");
  });
});
