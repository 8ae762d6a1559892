import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import * as shell from "./shell";
import {
  nearestTextScale,
  PreferencesProvider,
  stepTextScale,
  storageKeys,
  usePreferences,
  type Preferences,
} from "./preferences";

vi.mock("./shell", () => ({ webView: { setZoom: vi.fn(() => Promise.resolve()) } }));

let prefs: Preferences;
function Probe() {
  prefs = usePreferences();
  return <span data-testid="theme">{prefs.resolvedTheme}</span>;
}
const mount = () =>
  render(
    <PreferencesProvider>
      <Probe />
    </PreferencesProvider>,
  );

// A desktop colour preference the test can switch while the page is open.
function fakeColourScheme(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return dark;
    },
    addEventListener: (_: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
  };
  window.matchMedia = vi.fn(() => query) as unknown as typeof window.matchMedia;
  return (next: boolean) => {
    dark = next;
    listeners.forEach((listener) => listener());
  };
}

beforeEach(() => {
  localStorage.clear();
  vi.mocked(shell.webView.setZoom).mockClear();
  fakeColourScheme(false);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  document.documentElement.removeAttribute("data-theme");
});

describe("text scale", () => {
  test.each([
    [1.15, 1.1],
    [0.875, 0.85],
    [1.25, 1.2],
    [1.04, 1],
    [9, 1.3],
    [-2, 0.85],
  ])("%s is stored as the nearest step %s, the smaller on a tie", (value, expected) => {
    expect(nearestTextScale(value)).toBe(expected);
  });

  test("setTextScale(1.15) stores \"1.1\" and zooms the web view to it", () => {
    mount();
    act(() => prefs.setTextScale(1.15));
    expect(localStorage.getItem(storageKeys.textScale)).toBe("1.1");
    expect(prefs.textScale).toBe(1.1);
    expect(shell.webView.setZoom).toHaveBeenLastCalledWith(1.1);
  });

  test.each([
    ["1.15", 1],
    ["1.2", 1.2],
    ["0.85", 0.85],
    ["large", 1],
    [null, 1],
  ])("a stored %s reads as %s and is applied at start", (stored, expected) => {
    if (stored !== null) localStorage.setItem(storageKeys.textScale, stored);
    mount();
    expect(prefs.textScale).toBe(expected);
    expect(shell.webView.setZoom).toHaveBeenCalledWith(expected);
  });

  test.each([
    [1.3, 1, 1.3],
    [1.2, 1, 1.3],
    [0.85, -1, 0.85],
    [1, -1, 0.9],
  ] as const)("from %s a step of %s lands on %s", (from, direction, expected) => {
    expect(stepTextScale(from, direction)).toBe(expected);
  });

  test("a zoom the desktop refuses changes nothing else", async () => {
    vi.mocked(shell.webView.setZoom).mockRejectedValue("The desktop program is not available.");
    mount();
    act(() => prefs.setTextScale(1.2));
    await act(async () => {});
    expect(prefs.textScale).toBe(1.2);
  });
});

describe("theme", () => {
  test.each([
    ["light", "light", "light"],
    ["dark", "dark", "dark"],
    ["system", "system", "light"],
    ["purple", "system", "light"],
  ])("a stored %s reads as %s and resolves to %s", (stored, theme, resolved) => {
    localStorage.setItem(storageKeys.theme, stored);
    mount();
    expect(prefs.theme).toBe(theme);
    expect(document.documentElement.getAttribute("data-theme")).toBe(resolved);
  });

  test("following the system, the page turns dark the moment the desktop does", () => {
    const switchDesktop = fakeColourScheme(false);
    mount();
    expect(screen.getByTestId("theme").textContent).toBe("light");
    act(() => switchDesktop(true));
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    act(() => prefs.setTheme("light"));
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    expect(localStorage.getItem(storageKeys.theme)).toBe("light");
  });
});

describe("shortcuts switch", () => {
  test.each([
    ["0", false],
    ["1", true],
    ["off", true],
    [null, true],
  ])("a stored %s means shortcuts on: %s", (stored, enabled) => {
    if (stored !== null) localStorage.setItem(storageKeys.shortcuts, stored);
    mount();
    expect(prefs.shortcutsEnabled).toBe(enabled);
  });

  test("switching off stores \"0\", on stores \"1\"", () => {
    mount();
    act(() => prefs.setShortcutsEnabled(false));
    expect(localStorage.getItem(storageKeys.shortcuts)).toBe("0");
    act(() => prefs.setShortcutsEnabled(true));
    expect(localStorage.getItem(storageKeys.shortcuts)).toBe("1");
  });
});

test("without working storage the defaults apply and changes last in memory", () => {
  vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
    throw new DOMException("denied", "SecurityError");
  });
  vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
    throw new DOMException("full", "QuotaExceededError");
  });
  mount();
  expect([prefs.theme, prefs.textScale, prefs.shortcutsEnabled]).toEqual(["system", 1, true]);
  act(() => prefs.setTheme("dark"));
  expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
});

test("usePreferences outside its provider says so", () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  expect(() => render(<Probe />)).toThrow("usePreferences must be used inside PreferencesProvider");
});
