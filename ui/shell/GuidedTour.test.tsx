import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { storageKeys } from "../kit/preferences";
import type { Role } from "../kit/types";
import { placeTourCard } from "../kit/guide";
import { fakeBackend, signedIn } from "./testBackend";
import { TestApp } from "./testApp";

vi.mock("../kit/shell", async () => (await import("./shellMock")).shellMock());
// The overview without its hero: these cases are about the tour's own steps
// and a target that is absent (admin/dashboard tests the hero's step).
vi.mock("../admin/dashboard", () => ({ DashboardPage: () => <h1>Overview</h1> }));

describe("card placement", () => {
  const viewport = { width: 1280, height: 800 };
  const hole = (left: number, top: number, right: number, bottom: number) => ({ left, top, right, bottom });
  test.each([
    ["room on the right: beside the hole, level with its top", hole(20, 200, 240, 250), 180, { left: 258, top: 200 }],
    ["no room on the right: under it, from its left edge", hole(1000, 100, 1200, 150), 180, { left: 924, top: 168 }],
    ["no room right or below: above it", hole(1000, 600, 1200, 700), 180, { left: 924, top: 402 }],
    ["near the bottom on the right: kept 16 px inside", hole(20, 760, 240, 790), 180, { left: 258, top: 604 }],
    ["a hole at the very top: kept 16 px from it", hole(1100, -40, 1270, 0), 180, { left: 924, top: 18 }],
  ])("%s", (_, at, height, expected) => {
    expect(placeTourCard(at, height, viewport)).toEqual(expected);
  });

  // The smallest window at the largest text, whose overview header is too tall for the card above or below it.
  test.each([
    ["more room below: kept as low as it goes, over the hole's lower part", hole(258, 108, 716, 330), { left: 258, top: 246 }],
    ["more room above: kept as high as it goes", hole(258, 250, 716, 420), { left: 258, top: 16 }],
  ])("%s", (_, at, expected) => {
    expect(placeTourCard(at, 230, { width: 738, height: 492 })).toEqual(expected);
  });
});

describe("guided tour", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.clear();
    window.location.hash = "#/packages";
    // jsdom lays nothing out: every element is a 100 × 40 box at (300, 200).
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue(
      { left: 300, top: 200, right: 400, bottom: 240, width: 100, height: 40, x: 300, y: 200 } as DOMRect,
    );
  });

  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  async function workspace(role: Role = "OWNER") {
    fakeBackend({ app_status: () => Promise.resolve(signedIn(role)) });
    render(<TestApp />);
    await act(async () => {});
  }
  const opened = () => act(async () => vi.advanceTimersByTime(150));
  const card = () => screen.queryByRole("dialog");
  const step = () => card()?.querySelector(".tour-progress span")?.textContent;
  const title = () => card()?.querySelector("h2")?.textContent;

  test("starts by itself the first time, on the overview 150 ms later, skipping an absent header", async () => {
    await workspace();
    expect(window.location.hash).toBe("#/");
    expect(card()).toBeNull();
    await opened();
    expect(title()).toBe("Nothing slips past");
    expect(step()).toBe("Step 1 of 8");
    expect(card()?.textContent).toContain("Your workspace, one step at a time");
    expect(document.activeElement).toBe(card());
    expect((screen.getByRole("button", { name: "Back" }) as HTMLButtonElement).disabled).toBe(true);
  });

  test("a screen opened during the delay is left again: the tour opens on the overview", async () => {
    await workspace();
    await act(async () => {
      window.location.hash = "#/members";
      await vi.advanceTimersByTimeAsync(100);
    });
    expect(window.location.hash).toBe("#/members");
    await opened();
    expect(card()).toBeNull();
    expect(window.location.hash).toBe("#/");
    await opened();
    expect(title()).toBe("Nothing slips past");
    expect(window.location.hash).toBe("#/");
  });

  test("a TRAINER's tour holds only the targets on the page", async () => {
    await workspace("TRAINER");
    await opened();
    const titles = [title()];
    for (let i = 1; i < 5; i += 1) {
      fireEvent.keyDown(window, { key: "ArrowRight" });
      titles.push(title());
    }
    expect(titles).toEqual([
      "Nothing slips past",
      "Register your members",
      "Watch check-ins live",
      "Set your prices",
      "Lock when you step away",
    ]);
    expect(step()).toBe("Step 5 of 5");
    expect(screen.getByRole("button", { name: "Finish" })).toBeTruthy();
  });

  test("Next through every step then Finish stores done; arrows move both ways", async () => {
    await workspace();
    await opened();
    fireEvent.keyDown(window, { key: "ArrowRight" });
    fireEvent.keyDown(window, { key: "ArrowLeft" });
    expect(step()).toBe("Step 1 of 8");
    for (let i = 1; i < 8; i += 1) fireEvent.click(screen.getByRole("button", { name: "Next" }));
    fireEvent.click(screen.getByRole("button", { name: "Finish" }));
    expect(card()).toBeNull();
    expect(localStorage.getItem(storageKeys.guide)).toBe("done");
  });

  test.each([
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
    ["Skip guide", () => fireEvent.click(screen.getByRole("button", { name: "Skip guide" }))],
  ])("%s stores skipped and closes", async (_, skip) => {
    await workspace();
    await opened();
    skip();
    expect(card()).toBeNull();
    expect(localStorage.getItem(storageKeys.guide)).toBe("skipped");
  });

  test("a click in the hole reaches the element and moves on; a click elsewhere is swallowed", async () => {
    await workspace();
    await opened();
    const dim = document.querySelector(".tour-dim") as HTMLElement;
    const outside = vi.fn();
    document.body.addEventListener("click", outside);
    fireEvent.click(dim, { clientX: 5, clientY: 5 });
    expect(outside).not.toHaveBeenCalled();
    expect(step()).toBe("Step 1 of 8");
    const strip = screen.getByRole("button", { name: /^Notifications/ });
    const reached = vi.fn();
    strip.addEventListener("click", reached);
    fireEvent.click(strip, { clientX: 350, clientY: 220 });
    expect(reached).toHaveBeenCalled();
    expect(step()).toBe("Step 2 of 8");
    document.body.removeEventListener("click", outside);
  });

  test("the keyboard stays on the card: Tab and Shift+Tab wrap inside it, shortcuts do nothing", async () => {
    await workspace();
    await opened();
    const buttons = () => Array.from(card()!.querySelectorAll("button:not([disabled])"));
    const [skip, next] = buttons(); // Back is off on the first step
    // Shift+Tab as a desktop delivers it: a key without a name, known by its code.
    const shiftTab = { key: "Unidentified", code: "Tab", keyCode: 9, shiftKey: true };
    fireEvent.keyDown(window, shiftTab);
    expect(document.activeElement).toBe(next);
    fireEvent.keyDown(window, { key: "Tab" });
    expect(document.activeElement).toBe(skip);
    fireEvent.keyDown(window, shiftTab);
    expect(document.activeElement).toBe(next);
    (screen.getByRole("link", { name: "Staff" }) as HTMLElement).focus();
    fireEvent.keyDown(window, { key: "Tab" });
    expect(document.activeElement).toBe(skip);
    for (const press of [{ key: "5", ctrlKey: true }, { key: "/", ctrlKey: true }]) fireEvent.keyDown(window, press);
    await opened();
    expect(window.location.hash).toBe("#/");
    expect(step()).toBe("Step 1 of 8");
    expect(screen.queryByRole("dialog", { name: "Keyboard shortcuts" })).toBeNull();
  });

  test.each(["done", "skipped"])("with the flag %s stored it never starts by itself, but Guide starts it", async (flag) => {
    localStorage.setItem(storageKeys.guide, flag);
    await workspace();
    await opened();
    expect(card()).toBeNull();
    expect(window.location.hash).toBe("#/packages");
    fireEvent.click(screen.getByRole("button", { name: "Dashboard guide" }));
    await opened();
    expect(window.location.hash).toBe("#/");
    expect(title()).toBe("Nothing slips past");
  });

  describe("the keyboard after the tour", () => {
    const escape = () => fireEvent.keyDown(window, { key: "Escape" });

    test.each([
      ["Escape", escape],
      ["Skip guide", () => fireEvent.click(screen.getByRole("button", { name: "Skip guide" }))],
    ])("%s hands it back to the top bar's Guide, which started it", async (_, end) => {
      localStorage.setItem(storageKeys.guide, "done");
      await workspace();
      const guide = screen.getByRole("button", { name: "Dashboard guide" });
      guide.focus();
      fireEvent.click(guide);
      await opened();
      expect(document.activeElement).toBe(card());
      await act(async () => end());
      expect(card()).toBeNull();
      expect(document.activeElement).toBe(guide);
    });

    test("Replay in the settings: the settings come back with the keyboard on Replay", async () => {
      localStorage.setItem(storageKeys.guide, "done");
      window.location.hash = "#/settings/getting-started";
      await workspace();
      await act(async () => {});
      screen.getByRole("button", { name: "Replay the dashboard guide" }).focus();
      fireEvent.click(screen.getByRole("button", { name: "Replay the dashboard guide" }));
      await opened();
      expect(window.location.hash).toBe("#/");
      await act(async () => escape());
      await act(async () => {});
      expect(window.location.hash).toBe("#/settings/getting-started");
      expect(document.activeElement).toBe(screen.getByRole("button", { name: "Replay the dashboard guide" }));
    });

    test("the tour that started by itself leaves the keyboard on the overview's heading once finished", async () => {
      await workspace();
      await opened();
      for (let i = 1; i < 8; i += 1) fireEvent.click(screen.getByRole("button", { name: "Next" }));
      fireEvent.click(screen.getByRole("button", { name: "Finish" }));
      await act(async () => {});
      expect(document.activeElement).toBe(screen.getByRole("heading", { name: "Overview" }));
    });
  });
});
