import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { TestApp } from "../../shell/testApp";
import { fakeBackend, signedIn } from "../../shell/testBackend";
import { summary } from "./testSummary";

vi.mock("../../kit/shell", async () => (await import("../../shell/shellMock")).shellMock());

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  window.location.hash = "#/settings/guide";
  // jsdom lays nothing out: every element is a 100 × 40 box.
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue(
    { left: 300, top: 200, right: 400, bottom: 240, width: 100, height: 40, x: 300, y: 200 } as DOMRect,
  );
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

test("the first-run tour opens on the overview and points at its hero first", async () => {
  fakeBackend({ app_status: async () => signedIn("FRONT_DESK"), dashboard_summary: async () => summary() });
  render(<TestApp />);
  await act(async () => {});
  await act(async () => vi.advanceTimersByTimeAsync(150));
  expect(window.location.hash).toBe("#/");
  const card = screen.getByRole("dialog");
  expect(card.querySelector("h2")!.textContent).toBe("Your day at a glance");
  expect(document.querySelector('[data-tour="hero"] h2')).toBeTruthy();
});
