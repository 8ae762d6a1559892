import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { Tone } from "./labels";
import { type ShowToast, ToastProvider, useToast } from "./toast";

let show: ShowToast;
function Grab() {
  show = useToast();
  return null;
}

beforeEach(() => {
  vi.useFakeTimers();
  render(
    <ToastProvider>
      <Grab />
    </ToastProvider>,
  );
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const shownTexts = () => screen.queryAllByText(/^toast /).map((node) => node.textContent);

describe("toasts", () => {
  test("five shown quickly leave the last four, newest at the bottom", () => {
    act(() => {
      for (let i = 1; i <= 5; i++) show(`toast ${i}`);
    });
    expect(shownTexts()).toEqual(["toast 2", "toast 3", "toast 4", "toast 5"]);
  });

  test.each<[Tone, number, string]>([
    ["danger", 7000, "That didn’t work"],
    ["warning", 7000, "Please check"],
    ["success", 4000, "Done"],
    ["info", 4000, "Heads up"],
  ])("a %s toast stays %i ms under its default title %s", (tone, lifetime, title) => {
    act(() => show("toast x", tone));
    expect(screen.getByText(title)).toBeTruthy();
    act(() => vi.advanceTimersByTime(lifetime - 1));
    expect(shownTexts()).toEqual(["toast x"]);
    act(() => vi.advanceTimersByTime(1));
    expect(shownTexts()).toEqual([]);
  });

  test("danger is announced as an alert, the others as status; Dismiss removes one at once", () => {
    act(() => {
      show("toast bad", "danger", { title: "Sale failed" });
      show("toast good");
    });
    expect(screen.getByRole("alert").textContent).toContain("Sale failed");
    expect(screen.getByRole("status").textContent).toContain("Done");
    fireEvent.click(screen.getAllByRole("button", { name: "Dismiss" })[0]);
    expect(shownTexts()).toEqual(["toast good"]);
  });
});

describe("toasts and the clicks under them", () => {
  test("a toast lets pointer events through except on its own Dismiss button", () => {
    const style = document.createElement("style");
    style.textContent = readFileSync(resolve(__dirname, "kit.css"), "utf8");
    document.head.append(style);
    try {
      act(() => show("toast over a dialog"));
      const toast = screen.getByRole("status");
      const stack = toast.parentElement!;
      expect(getComputedStyle(stack).pointerEvents).toBe("none");
      expect(getComputedStyle(toast).pointerEvents).toBe("none");
      expect(getComputedStyle(screen.getByRole("button", { name: "Dismiss" })).pointerEvents).toBe("auto");
    } finally {
      style.remove();
    }
  });
});
