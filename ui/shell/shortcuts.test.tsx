import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { storageKeys } from "../kit/preferences";
import * as shell from "../kit/shell";
import type { Role } from "../kit/types";
import { matchShortcut } from "../kit/shortcuts";
import { fakeBackend, signedIn } from "./testBackend";
import { markGuideSeen, TestApp } from "./testApp";
import { eventually } from "../testing/hangGuard";

vi.mock("../kit/shell", async () => (await import("./shellMock")).shellMock());

async function workspace(role: Role = "OWNER") {
  const backend = fakeBackend({
    app_status: () => Promise.resolve(signedIn(role)),
    logout: () => Promise.resolve(null),
  });
  render(<TestApp />);
  await act(async () => {});
  return backend;
}

const press = async (key: string, modifiers: Partial<KeyboardEventInit> = { ctrlKey: true }, target: Element | Window = window) => {
  await act(async () => {
    fireEvent.keyDown(target, { key, ...modifiers });
  });
};

beforeEach(() => {
  localStorage.clear();
  markGuideSeen();
  window.location.hash = "#/packages";
});

afterEach(cleanup);

describe("which press is a shortcut", () => {
  test.each([
    ["Ctrl+Shift+N", { key: "N", ctrlKey: true, metaKey: false, altKey: false }, false, { kind: "action", action: "newMember" }],
    ["Ctrl+Alt+N", { key: "n", ctrlKey: true, metaKey: false, altKey: true }, false, null],
    ["N alone", { key: "n", ctrlKey: false, metaKey: false, altKey: false }, false, null],
    ["Ctrl+N on an Apple PC", { key: "n", ctrlKey: true, metaKey: false, altKey: false }, true, null],
    ["Cmd+N on an Apple PC", { key: "n", ctrlKey: false, metaKey: true, altKey: false }, true, { kind: "action", action: "newMember" }],
    ["Ctrl++", { key: "+", ctrlKey: true, metaKey: false, altKey: false }, false, { kind: "action", action: "zoomIn" }],
    ["Ctrl+=", { key: "=", ctrlKey: true, metaKey: false, altKey: false }, false, { kind: "action", action: "zoomIn" }],
    ["Ctrl+Q", { key: "q", ctrlKey: true, metaKey: false, altKey: false }, false, null],
    ["Ctrl+9", { key: "9", ctrlKey: true, metaKey: false, altKey: false }, false, { kind: "go", path: "/settings" }],
    // Some desktops send a press without a key name; its physical key stands in.
    ["Ctrl+5 unnamed", { key: "Unidentified", code: "Digit5", keyCode: 53, ctrlKey: true, metaKey: false, altKey: false }, false, { kind: "go", path: "/payments" }],
    ["Ctrl+F unnamed", { key: "Unidentified", code: "KeyF", keyCode: 70, ctrlKey: true, metaKey: false, altKey: false }, false, { kind: "action", action: "findMember" }],
    ["Ctrl+/ unnamed", { key: "Unidentified", code: "Slash", keyCode: 191, ctrlKey: true, metaKey: false, altKey: false }, false, { kind: "action", action: "help" }],
  ])("%s", (_, keyPress, apple, expected) => {
    expect(matchShortcut(keyPress, "OWNER", apple)).toEqual(expected);
  });
});

describe("shortcuts in the workspace", () => {
  test.each([
    ["Ctrl+Shift+N opens the new-member form", "N", { ctrlKey: true, shiftKey: true }, "OWNER", "#/members?new=1"],
    ["Ctrl+F finds a member", "f", { ctrlKey: true }, "OWNER", "#/members?focus=1"],
    ["Ctrl+K opens live attendance", "k", { ctrlKey: true }, "TRAINER", "#/attendance"],
    ["Ctrl+Alt+N does nothing", "n", { ctrlKey: true, altKey: true }, "OWNER", "#/packages"],
    ["Ctrl+7 as a MANAGER does nothing", "7", { ctrlKey: true }, "MANAGER", "#/packages"],
    ["Ctrl+7 as the OWNER goes to Payroll", "7", { ctrlKey: true }, "OWNER", "#/payroll"],
    ["Ctrl+4 as a TRAINER does nothing", "4", { ctrlKey: true }, "TRAINER", "#/packages"],
  ] as const)("%s", async (_, key, modifiers, role, hash) => {
    await workspace(role);
    await press(key, modifiers);
    expect(window.location.hash).toBe(hash);
  });

  test.each([
    ["Ctrl+F", "f"],
    ["Ctrl+2", "2"],
  ])("%s on Members already shown puts the keyboard in the search box every time", async (_, key) => {
    window.location.hash = "#/members?focus=1";
    await workspace();
    const search = () => document.querySelector<HTMLInputElement>('main input[type="search"]')!;
    for (let round = 0; round < 2; round += 1) {
      const elsewhere = screen.getAllByRole("button").find((button) => !search().contains(button))!;
      elsewhere.focus();
      await press(key);
      expect(document.activeElement).toBe(search());
    }
  });

  test("a digit the role has no item for is still kept from the browser", async () => {
    await workspace("MANAGER");
    const event = new KeyboardEvent("keydown", { key: "7", ctrlKey: true, cancelable: true });
    await act(async () => void window.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
  });

  test("typed inside a text field they act as anywhere else", async () => {
    await workspace();
    const field = document.body.appendChild(document.createElement("input"));
    field.focus();
    await press("k", { ctrlKey: true }, field);
    expect(window.location.hash).toBe("#/attendance");
    field.remove();
  });

  test("switched off on this PC, none of them acts", async () => {
    localStorage.setItem(storageKeys.shortcuts, "0");
    await workspace();
    for (const key of ["n", "k", "7", "/", "="]) await press(key);
    expect(window.location.hash).toBe("#/packages");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(vi.mocked(shell.webView.setZoom).mock.calls.at(-1)).toEqual([1]);
  });

  test("Ctrl+= at the largest size stays there; Ctrl+- and Ctrl+0 step down and reset", async () => {
    localStorage.setItem(storageKeys.textScale, "1.3");
    await workspace();
    await press("=");
    expect(localStorage.getItem(storageKeys.textScale)).toBe("1.3");
    expect(vi.mocked(shell.webView.setZoom).mock.calls.at(-1)).toEqual([1.3]);
    await press("-");
    expect(localStorage.getItem(storageKeys.textScale)).toBe("1.2");
    await press("0");
    expect(localStorage.getItem(storageKeys.textScale)).toBe("1");
    expect(vi.mocked(shell.webView.setZoom).mock.calls.at(-1)).toEqual([1]);
  });

  test("Ctrl+L locks", async () => {
    const backend = await workspace();
    await press("l");
    expect(backend.calls("logout")).toHaveLength(1);
  });
});

describe("shortcuts over a form holding typed work", () => {
  /** The packages screen with its New package form open, `name` typed into it when given. */
  async function packageForm(name?: string) {
    const backend = await workspace();
    await act(async () => void fireEvent.click(await screen.findByRole("button", { name: "+ New package" })));
    const dialog = screen.getByRole("dialog", { name: "New package" });
    if (name !== undefined) {
      const field = within(dialog).getAllByRole("textbox")[0] as HTMLInputElement;
      await act(async () => void fireEvent.input(field, { target: { value: name } }));
    }
    return backend;
  }
  const typedName = () => (within(screen.getByRole("dialog", { name: "New package" })).getAllByRole("textbox")[0] as HTMLInputElement).value;

  test.each([
    ["Ctrl+F", "f", { ctrlKey: true }],
    ["Ctrl+Shift+N", "N", { ctrlKey: true, shiftKey: true }],
    ["Ctrl+K", "k", { ctrlKey: true }],
    ["Ctrl+G", "g", { ctrlKey: true }],
    ["Ctrl+3", "3", { ctrlKey: true }],
    ["Ctrl+1", "1", { ctrlKey: true }],
  ] as const)("%s keeps the form and what was typed, and the browser's own action", async (_, key, modifiers) => {
    await packageForm("Quarterly Plus");
    const event = new KeyboardEvent("keydown", { key, ...modifiers, cancelable: true });
    await act(async () => void window.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    expect(window.location.hash).toBe("#/packages");
    expect(typedName()).toBe("Quarterly Plus");
  });

  test("an untouched form does not hold them back", async () => {
    await packageForm();
    await press("f");
    expect(window.location.hash).toBe("#/members?focus=1");
  });

  test("once the form is cancelled they act again", async () => {
    await packageForm("Quarterly Plus");
    await press("f");
    await act(async () => void fireEvent.click(within(screen.getByRole("dialog", { name: "New package" })).getByRole("button", { name: "Cancel" })));
    await press("f");
    expect(window.location.hash).toBe("#/members?focus=1");
  });

  test("Ctrl+L still locks at once, and the text size still changes", async () => {
    const backend = await packageForm("Quarterly Plus");
    await press("=");
    expect(localStorage.getItem(storageKeys.textScale)).toBe("1.1");
    await press("l");
    expect(backend.calls("logout")).toHaveLength(1);
  });
});

describe("shortcuts dialog", () => {
  test("Ctrl+/ lists every action, then the role's navigation with its digits", async () => {
    await workspace("FRONT_DESK");
    await press("/");
    const dialog = screen.getByRole("dialog", { name: "Keyboard shortcuts" });
    const rows = within(dialog)
      .getAllByRole("listitem")
      .map((row) => [row.firstChild?.textContent, row.lastChild?.textContent]);
    expect(rows).toEqual([
      ["New member", "CtrlN"],
      ["Find a member", "CtrlF"],
      ["Live attendance and manual check-in", "CtrlK"],
      ["Lock / switch user", "CtrlL"],
      ["Open the dashboard guide", "CtrlG"],
      ["Show keyboard shortcuts", "Ctrl/"],
      ["Larger text", "Ctrl+"],
      ["Smaller text", "Ctrl−"],
      ["Reset text size", "Ctrl0"],
      ["Go to Overview", "Ctrl1"],
      ["Go to Members", "Ctrl2"],
      ["Go to Attendance", "Ctrl3"],
      ["Go to Fingerprint", "Ctrl4"],
      ["Go to Payments", "Ctrl5"],
      ["Go to Packages", "Ctrl6"],
      ["Go to Settings", "Ctrl9"],
    ]);
    expect(within(dialog).queryByRole("status")).toBeNull();
  });

  test("with shortcuts off the top bar's dialog says where to turn them on, and the link closes it", async () => {
    localStorage.setItem(storageKeys.shortcuts, "0");
    await workspace();
    fireEvent.click(screen.getByRole("button", { name: "Keyboard shortcuts" }));
    const warning = within(screen.getByRole("dialog")).getByRole("status");
    expect(warning.textContent).toBe(
      "Shortcuts are turned off on this PC. Turn them on in Settings → Text size & shortcuts.",
    );
    await act(async () => {
      fireEvent.click(within(warning).getByRole("link", { name: "Settings → Text size & shortcuts" }));
    });
    expect(window.location.hash).toBe("#/settings/text");
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("theme switch", () => {
  test("shows the stored choice pressed and stores a new one", async () => {
    await workspace();
    const group = screen.getByRole("group", { name: "Colour theme" });
    const pressed = () =>
      within(group)
        .getAllByRole("button")
        .filter((button) => button.getAttribute("aria-pressed") === "true")
        .map((button) => button.getAttribute("aria-label"));
    expect(pressed()).toEqual(["System"]);
    expect(within(group).getByRole("button", { name: "System" }).title).toBe("Follow your computer’s light or dark setting");
    fireEvent.click(within(group).getByRole("button", { name: "Dark" }));
    expect(pressed()).toEqual(["Dark"]);
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(localStorage.getItem(storageKeys.theme)).toBe("dark");
  });
});

describe("the keyboard on a new screen", () => {
  test("a screen chosen from the sidebar takes the focus to its heading", async () => {
    await workspace();
    const link = screen.getByRole("link", { name: "Staff" });
    link.focus();
    await act(async () => void fireEvent.click(link));
    await eventually(() => expect(document.activeElement?.textContent).toBe("Staff"));
    expect(document.activeElement?.tagName).toBe("H1");
  });

  test("a screen that focuses a field of its own keeps it", async () => {
    await workspace();
    await press("f");
    expect(window.location.hash).toBe("#/members?focus=1");
    await eventually(() => expect(document.activeElement).toBe(screen.getByRole("searchbox", { name: "Search members" })));
  });

  test("the skip link takes the focus to the screen's heading", async () => {
    await workspace();
    const skip = screen.getByRole("link", { name: "Skip to content" });
    skip.focus();
    fireEvent.click(skip);
    expect(document.activeElement?.tagName).toBe("H1");
    expect(window.location.hash).toBe("#/packages");
  });
});

