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

describe("toasts and what the user works with", () => {
  // jsdom lays nothing out: the window is 1024 × 768 and each placed element gets the box given here.
  const placed = (element: HTMLElement, left: number, top: number, width: number, height: number) => {
    element.getBoundingClientRect = () =>
      ({ left, top, right: left + width, bottom: top + height, width, height, x: left, y: top }) as DOMRect;
    return element;
  };
  const add = <K extends keyof HTMLElementTagNameMap>(tag: K, text = "") => {
    const element = document.createElement(tag);
    element.textContent = text;
    document.body.append(element);
    return element;
  };
  const stackStyle = () => {
    const style = document.querySelector<HTMLElement>(".toast-stack")!.style;
    return { left: style.left, top: style.top };
  };

  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, "offsetWidth", "get").mockReturnValue(380);
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(80);
  });
  afterEach(() => {
    vi.restoreAllMocks();
    document.body.replaceChildren();
  });

  test("the stack leaves the focused control, and comes back to its corner once the focus has moved on", () => {
    const manage = placed(add("button", "Manage"), 820, 690, 80, 32);
    const name = placed(add("input"), 40, 100, 300, 40);
    manage.focus();
    act(() => show("Staff member updated"));
    expect(stackStyle()).toEqual({ left: "622px", top: "22px" });
    act(() => name.focus());
    expect(stackStyle()).toEqual({ left: "", top: "" });
  });

  test("a field in error and the control just changed stay clear as well as the focused one", () => {
    const country = placed(add("select"), 640, 40, 300, 40);
    country.setAttribute("aria-invalid", "true");
    const phone = placed(add("input"), 40, 680, 300, 40);
    fireEvent.input(phone, { target: { value: "12" } });
    placed(add("button", "Save profile"), 820, 690, 120, 40).focus();
    act(() => show("Enter a valid phone number.", "danger"));
    const { left, top } = stackStyle();
    expect([left, top]).toEqual(["22px", "22px"]);
  });

  test("a dialog opened while a toast is up moves the stack off its title and buttons before it is drawn", async () => {
    act(() => show("Paid · receipt R-000001"));
    expect(stackStyle()).toEqual({ left: "", top: "" });
    const dialog = placed(add("div"), 232, 20, 560, 728);
    dialog.className = "modal";
    dialog.setAttribute("aria-modal", "true");
    const head = placed(document.createElement("header"), 232, 20, 560, 56);
    head.className = "modal-head";
    const print = placed(document.createElement("button"), 600, 690, 170, 40);
    print.textContent = "Print receipt";
    dialog.append(head, print);
    // The observer's turn comes before the next frame.
    await act(async () => {});
    expect(stackStyle()).toEqual({ left: "22px", top: "666px" });
  });
});
