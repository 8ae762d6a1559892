import { act, cleanup, render } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { useTitleWhenCut } from "./useTitleWhenCut";

// jsdom lays nothing out: the widths of the text and of its box are set by
// hand, and the resize observer is one the test fires itself.
const widths = { text: 0, box: 0 };
let observed: (() => void)[] = [];

class FakeResizeObserver {
  constructor(private readonly callback: () => void) {}
  observe() {
    observed.push(this.callback);
  }
  disconnect() {
    observed = observed.filter((callback) => callback !== this.callback);
  }
}

const rect = (width: number) => ({ width }) as DOMRect;

const resized = (text: number, box: number) =>
  act(() => {
    Object.assign(widths, { text, box });
    observed.forEach((callback) => callback());
  });

function Title({ text }: { text: string }) {
  const [ref, title] = useTitleWhenCut<HTMLElement>(text);
  return (
    <strong ref={ref} title={title} data-testid="title">
      {text}
    </strong>
  );
}

const saved = {
  range: Object.getOwnPropertyDescriptor(Range.prototype, "getBoundingClientRect"),
  element: Object.getOwnPropertyDescriptor(Element.prototype, "getBoundingClientRect"),
  observer: globalThis.ResizeObserver,
};

const restore = (target: object, name: string, descriptor: PropertyDescriptor | undefined) => {
  if (descriptor) Object.defineProperty(target, name, descriptor);
  else Reflect.deleteProperty(target, name);
};

describe("a title cut by its room", () => {
  beforeAll(() => {
    Object.defineProperty(Range.prototype, "getBoundingClientRect", { configurable: true, value: () => rect(widths.text) });
    Object.defineProperty(Element.prototype, "getBoundingClientRect", { configurable: true, value: () => rect(widths.box) });
    globalThis.ResizeObserver = FakeResizeObserver as unknown as typeof ResizeObserver;
  });
  afterAll(() => {
    restore(Range.prototype, "getBoundingClientRect", saved.range);
    restore(Element.prototype, "getBoundingClientRect", saved.element);
    globalThis.ResizeObserver = saved.observer;
  });
  beforeEach(() => {
    observed = [];
  });
  afterEach(cleanup);

  test.each([
    ["shown whole: no tooltip", 96, 96, null],
    // At 130 % text the whole text measured 127.488 in a box of 127.5,
    // while scrollWidth and clientWidth said 99 and 98 for another title.
    ["whole at a fractional text size: no tooltip", 127.488, 127.5, null],
    ["not laid out yet: no tooltip", 0, 0, null],
    ["half a pixel short: the whole text as tooltip", 96.5, 96, "Member profile"],
    ["cut to a letter: the whole text as tooltip", 127.5, 14, "Member profile"],
  ])("%s", (_, text, box, expected) => {
    Object.assign(widths, { text, box });
    const { getByTestId } = render(<Title text="Member profile" />);
    expect(getByTestId("title").getAttribute("title")).toBe(expected);
  });

  test("follows the room as the window or the text size changes", () => {
    Object.assign(widths, { text: 96, box: 96 });
    const { getByTestId } = render(<Title text="Member profile" />);
    const tooltip = () => getByTestId("title").getAttribute("title");
    resized(96, 40);
    expect(tooltip()).toBe("Member profile");
    resized(96, 96);
    expect(tooltip()).toBeNull();
  });

  test("a new text is measured at once and its tooltip is the new text", () => {
    Object.assign(widths, { text: 60, box: 60 });
    const { getByTestId, rerender } = render(<Title text="Staff" />);
    Object.assign(widths, { text: 110, box: 60 });
    rerender(<Title text="Member profile" />);
    expect(getByTestId("title").getAttribute("title")).toBe("Member profile");
  });

  test("stops watching once the title is gone", () => {
    const { unmount } = render(<Title text="Staff" />);
    expect(observed).toHaveLength(1);
    unmount();
    expect(observed).toHaveLength(0);
  });
});
