import { act, cleanup, render } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { useTitleWhenCut } from "./useTitleWhenCut";

// jsdom lays nothing out: the widths are set by hand, and the resize
// observer is one the test fires itself.
const widths = { scroll: 0, client: 0 };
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

const resized = (scroll: number, client: number) =>
  act(() => {
    Object.assign(widths, { scroll, client });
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
  scroll: Object.getOwnPropertyDescriptor(Element.prototype, "scrollWidth"),
  client: Object.getOwnPropertyDescriptor(Element.prototype, "clientWidth"),
  observer: globalThis.ResizeObserver,
};

describe("a title cut by its room", () => {
  beforeAll(() => {
    Object.defineProperty(Element.prototype, "scrollWidth", { configurable: true, get: () => widths.scroll });
    Object.defineProperty(Element.prototype, "clientWidth", { configurable: true, get: () => widths.client });
    globalThis.ResizeObserver = FakeResizeObserver as unknown as typeof ResizeObserver;
  });
  afterAll(() => {
    if (saved.scroll) Object.defineProperty(Element.prototype, "scrollWidth", saved.scroll);
    if (saved.client) Object.defineProperty(Element.prototype, "clientWidth", saved.client);
    globalThis.ResizeObserver = saved.observer;
  });
  beforeEach(() => {
    observed = [];
  });
  afterEach(cleanup);

  test.each([
    ["shown whole: no tooltip", 96, 96, null],
    ["not laid out yet: no tooltip", 0, 0, null],
    ["one pixel short: the whole text as tooltip", 97, 96, "Member profile"],
    ["cut to a letter: the whole text as tooltip", 120, 14, "Member profile"],
  ])("%s", (_, scroll, client, expected) => {
    Object.assign(widths, { scroll, client });
    const { getByTestId } = render(<Title text="Member profile" />);
    expect(getByTestId("title").getAttribute("title")).toBe(expected);
  });

  test("follows the room as the window or the text size changes", () => {
    Object.assign(widths, { scroll: 96, client: 96 });
    const { getByTestId } = render(<Title text="Member profile" />);
    const tooltip = () => getByTestId("title").getAttribute("title");
    resized(96, 40);
    expect(tooltip()).toBe("Member profile");
    resized(96, 96);
    expect(tooltip()).toBeNull();
  });

  test("a new text is measured at once and its tooltip is the new text", () => {
    Object.assign(widths, { scroll: 60, client: 60 });
    const { getByTestId, rerender } = render(<Title text="Staff" />);
    Object.assign(widths, { scroll: 110, client: 60 });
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
