import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { Tone } from "./labels";
import { type NameChangedRow, type ShowToast, ToastProvider, useChangedRow, useToast } from "./toast";

let show: ShowToast;
let nameChangedRow: NameChangedRow;
function Grab() {
  show = useToast();
  nameChangedRow = useChangedRow();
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

  const dialogAt = (left: number, top: number, width: number, height: number) => {
    const dialog = placed(add("div"), left, top, width, height);
    dialog.className = "modal";
    dialog.setAttribute("role", "dialog");
    dialog.setAttribute("aria-modal", "true");
    dialog.tabIndex = -1;
    return dialog;
  };
  const inside = <K extends keyof HTMLElementTagNameMap>(parent: HTMLElement, tag: K, box: [number, number, number, number], text = "") => {
    const element = placed(document.createElement(tag), ...box);
    element.textContent = text;
    parent.append(element);
    return element;
  };

  test("every control and label of an open dialog stays clear, not only its buttons", async () => {
    // Up before the dialog opens: it may stay over the dialog's box, off what the user works with.
    act(() => show("Ama Perera checked in."));
    const dialog = dialogAt(232, 20, 560, 728);
    // Just pressed, across the top: better kept clear too, but not at the price of a control.
    fireEvent.click(inside(dialog, "button", [22, 22, 980, 380], "Staff"));
    inside(dialog, "label", [600, 650, 120, 20], "Role");
    inside(dialog, "select", [600, 674, 180, 40]);
    await act(async () => inside(dialog, "input", [250, 690, 200, 40]).focus());
    // Not the usual corner over Role and its select, nor the lower left over the focused field.
    const { left, top } = stackStyle();
    expect(left).toBe("622px");
    expect(parseFloat(top) + 80 + 4).toBeLessThanOrEqual(650);
  });

  test("what a dialog shows to be read, a receipt's paper, stays clear like its controls", async () => {
    const dialog = dialogAt(20, 20, 984, 728);
    const paper = inside(dialog, "div", [60, 60, 900, 640]);
    paper.setAttribute("data-keep-clear", "");
    inside(dialog, "button", [800, 690, 180, 40], "Print receipt");
    dialog.focus();
    await act(async () => show("Paid · receipt R-000001"));
    // The paper reaches every spot the stack could take: it waits.
    expect(document.querySelector<HTMLElement>(".toast-stack")!.style.display).toBe("none");
  });

  test("with a dialog over a dialog the top one's controls stay clear, not the lower one's", async () => {
    const lower = dialogAt(100, 20, 800, 728);
    inside(lower, "button", [40, 690, 200, 40], "Lower's button");
    const top = dialogAt(300, 200, 700, 548);
    inside(top, "button", [640, 680, 160, 40], "Save");
    top.focus();
    await act(async () => show("Ama Perera checked in."));
    // Over neither dialog's box: the upper right, not the usual corner over the top one's Save.
    expect(stackStyle()).toEqual({ left: "622px", top: "22px" });
  });

  test("a focused dialog box is no control: the field just edited stays clear rather than the dialog's text", async () => {
    fireEvent.click(placed(add("button", "Filter"), 22, 22, 1000, 60));
    const corner = placed(add("textarea"), 22, 660, 400, 90);
    fireEvent.input(corner, { target: { value: "y" } });
    act(() => show("Ama Perera checked in."));
    const dialog = dialogAt(400, 300, 600, 460);
    await act(async () => dialog.focus());
    // Over the dialog's box at the usual corner, which hides nothing the user works with.
    expect(stackStyle()).toEqual({ left: "", top: "" });
  });

  test("a field in error must stay clear: the stack rather covers part of the control just pressed", async () => {
    placed(add("input"), 22, 22, 38, 18).focus();
    const error = placed(add("input"), 900, 22, 100, 18);
    error.setAttribute("aria-invalid", "true");
    const pressed = placed(add("button", "Save"), 0, 120, 1024, 648);
    fireEvent.click(pressed);
    placed(add("input"), 22, 22, 38, 18).focus();
    await act(async () => show("Enter a valid phone number.", "danger"));
    const { left, top } = stackStyle();
    expect(left).toBe("622px");
    expect(parseFloat(top)).toBeGreaterThanOrEqual(44);
  });

  test("the row just pressed stays clear with room around it, after its dialog and its button have gone", async () => {
    const table = add("table");
    const body = document.createElement("tbody");
    const row = placed(document.createElement("tr"), 0, 600, 1024, 63);
    const cell = document.createElement("td");
    const take = placed(document.createElement("button"), 800, 610, 120, 32);
    take.textContent = "Take payment";
    cell.append(take);
    row.append(cell);
    body.append(row);
    table.append(body);
    fireEvent.click(take);
    // Its dialog asked first: the press that confirmed it is no row's, the row stays the one changed.
    const dialog = dialogAt(300, 100, 400, 300);
    const confirm = inside(dialog, "button", [500, 340, 120, 36], "Confirm");
    fireEvent.click(confirm);
    dialog.remove();
    take.remove();
    await act(async () => show("Paid · receipt R-000001"));
    // The row ends 3 px above the stack's usual top (666).
    expect(stackStyle()).toEqual({ left: "622px", top: "22px" });
  });

  test("the row a change produced through a dialog stays clear as the row just changed, until the next press", async () => {
    // Sold from a dialog opened outside any row: neither press names a row.
    fireEvent.click(placed(add("button", "Sell / renew plan"), 700, 100, 160, 40));
    const dialog = dialogAt(232, 20, 560, 300);
    fireEvent.click(inside(dialog, "button", [600, 270, 170, 40], "Save and take payment"));
    act(() => show("Plan set: 14 Dec 2026 to 13 Jan 2027 · receipt R-000002"));
    expect(stackStyle()).toEqual({ left: "", top: "" });
    // The dialog closes and the reloaded list brings the new plan's row, which the screen names.
    dialog.remove();
    const row = placed(document.createElement("tr"), 0, 600, 1024, 63);
    add("table").append(row);
    nameChangedRow(row);
    await act(async () => {});
    // The row ends 3 px above the stack's usual top (666).
    expect(stackStyle()).toEqual({ left: "622px", top: "22px" });
    // A later press outside any row changes another thing: the plan's row is no longer the one to keep clear.
    const checkIn = placed(add("button", "Check in"), 40, 100, 100, 40);
    fireEvent.click(checkIn);
    act(() => checkIn.focus());
    expect(stackStyle()).toEqual({ left: "", top: "" });
  });

  test("a row named once it is already drawn moves the stack at once", () => {
    const row = placed(add("div"), 0, 600, 1024, 63);
    act(() => show("Plan set: 14 Dec 2026 to 13 Jan 2027"));
    expect(stackStyle()).toEqual({ left: "", top: "" });
    act(() => nameChangedRow(row));
    expect(stackStyle()).toEqual({ left: "622px", top: "22px" });
  });

  test("where no place is free the toasts wait unseen, their time not running, and show once a place frees", async () => {
    vi.useFakeTimers();
    const dialog = dialogAt(0, 0, 1024, 768);
    const field = inside(dialog, "textarea", [0, 0, 1024, 768]);
    field.focus();
    act(() => show("Ama Perera checked in."));
    const stack = document.querySelector<HTMLElement>(".toast-stack")!;
    expect(stack.style.display).toBe("none");
    act(() => vi.advanceTimersByTime(10000));
    expect(screen.queryByText("Ama Perera checked in.")).not.toBeNull();
    dialog.remove();
    await act(async () => {});
    expect(stack.style.display).toBe("");
    act(() => vi.advanceTimersByTime(4100));
    expect(screen.queryByText("Ama Perera checked in.")).toBeNull();
    vi.useRealTimers();
  });
});

describe("a toast arriving while a dialog is open", () => {
  const placed = <E extends HTMLElement>(element: E, left: number, top: number, width: number, height: number) => {
    element.getBoundingClientRect = () =>
      ({ left, top, right: left + width, bottom: top + height, width, height, x: left, y: top }) as DOMRect;
    return element;
  };
  const dialogAt = (left: number, width: number) => {
    const dialog = placed(document.createElement("div"), left, 20, width, 728);
    dialog.className = "modal";
    dialog.setAttribute("aria-modal", "true");
    document.body.append(dialog);
    const name = placed(document.createElement("input"), left + 24, 100, width - 48, 40);
    dialog.append(name);
    name.focus();
    return dialog;
  };
  const stack = () => document.querySelector<HTMLElement>(".toast-stack")!;
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, "offsetWidth", "get").mockReturnValue(380);
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(80);
  });
  afterEach(() => {
    vi.restoreAllMocks();
    document.body.replaceChildren();
  });

  // The dialog's lower part is blank when the toast comes: a place over it would not stay free.
  test("with no room beside the dialog it waits unseen from the start, also as the dialog's insides move, and shows once it closes", async () => {
    const dialog = dialogAt(232, 560);
    act(() => show("Ama Perera checked in."));
    expect(stack().style.display).toBe("none");
    // A refusal appears where the toast could have stood.
    const refusal = placed(document.createElement("label"), 256, 600, 500, 20);
    refusal.className = "field-label";
    await act(async () => dialog.append(refusal));
    expect(stack().style.display).toBe("none");
    await act(async () => dialog.remove());
    expect([stack().style.display, stack().style.left, stack().style.top]).toEqual(["", "", ""]);
  });

  test("with room beside the dialog it shows there at once, clear of the dialog's box", async () => {
    dialogAt(432, 560);
    act(() => show("Ama Perera checked in."));
    expect([stack().style.display, stack().style.left]).toEqual(["", "22px"]);
  });
});

describe("toasts outside a dialog never wait unseen", () => {
  const placed = <E extends HTMLElement>(element: E, left: number, top: number, width: number, height: number) => {
    element.getBoundingClientRect = () =>
      ({ left, top, right: left + width, bottom: top + height, width, height, x: left, y: top }) as DOMRect;
    return element;
  };
  const searchBox = (left: number, width: number, value: string) => {
    const input = placed(document.createElement("input"), left, 22, width, 40);
    input.value = value;
    document.body.append(input);
    input.focus();
    return input;
  };
  const stack = () => document.querySelector<HTMLElement>(".toast-stack")!;
  // A line of the field's text measures 380 px here, as every element does.
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, "offsetWidth", "get").mockReturnValue(380);
  });
  afterEach(() => {
    vi.restoreAllMocks();
    document.body.replaceChildren();
  });

  test("three punches taller than the room under the focused search box show at once, over the least of it and not its text", () => {
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(700);
    searchBox(22, 980, "kas");
    act(() => {
      show("Ama Perera checked in, but: No active plan.", "warning");
      show("Kasun Silva checked in, but: No active plan.", "warning");
      show("Unknown user #77 scanned.", "info");
    });
    // Its usual corner, the lowest it can sit, reaches 20 px into the box on the right, clear of the text (22 to 402).
    expect([stack().style.display, stack().style.left, stack().style.top]).toEqual(["", "", ""]);
  });

  test("where every place would cover the focused field's text the toasts wait, and show once a place frees without any event", () => {
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(700);
    const field = searchBox(300, 700, "kasun");
    act(() => show("Ama Perera checked in, but: No active plan.", "warning"));
    expect(stack().style.display).toBe("none");
    // The field narrows as the page lays itself out again: nothing the stack listens to fires.
    placed(field, 22, 22, 300, 40);
    act(() => vi.advanceTimersByTime(500));
    expect(stack().style.display).toBe("");
  });

  test("a toast arriving at a full stack places it afresh", () => {
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(80);
    const field = searchBox(22, 300, "");
    act(() => {
      for (let i = 1; i <= 4; i++) show(`toast ${i}`);
    });
    expect(stack().style.left).toBe("");
    // The page lays the field out at the lower right, under the stack, without an event.
    placed(field, 600, 680, 400, 40);
    act(() => show("toast 5"));
    expect(stack().style.top).toBe("22px");
  });
});
