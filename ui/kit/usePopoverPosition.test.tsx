import { cleanup, render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, describe, expect, test } from "vitest";
import { placePopover, usePopoverPosition } from "./usePopoverPosition";

const viewport = { width: 1000, height: 800 };
const rect = (left: number, top: number, width: number, height: number) =>
  ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top }) as DOMRect;

describe("popover placement", () => {
  test.each([
    ["room below: below the anchor", rect(100, 100, 120, 30), { width: 200, height: 300 }, { side: "below", top: 138, left: 100 }],
    ["no room below, more above: above it", rect(100, 700, 120, 30), { width: 200, height: 300 }, { side: "above", top: 392, left: 100 }],
    ["fits neither, more below: below, clamped to the window", rect(100, 300, 120, 30), { width: 200, height: 600 }, { side: "below", top: 192, left: 100 }],
    ["too tall for the window: 8 px from the top", rect(100, 300, 120, 30), { width: 200, height: 900 }, { side: "below", top: 8, left: 100 }],
    ["near the right edge: left edge pulled in", rect(900, 100, 80, 30), { width: 200, height: 100 }, { side: "below", top: 138, left: 792 }],
  ])("%s", (_, anchor, size, expected) => {
    expect(placePopover(anchor, size, viewport)).toEqual(expected);
  });
});

function Probe({ open }: { open: boolean }) {
  const anchor = useRef<HTMLButtonElement>(null);
  const popover = useRef<HTMLDivElement>(null);
  const style = usePopoverPosition(open, anchor, popover);
  return (
    <>
      <button ref={anchor}>anchor</button>
      <div ref={popover} data-testid="popover" style={style} />
    </>
  );
}

describe("usePopoverPosition", () => {
  afterEach(cleanup);

  test("hidden while closed, placed above a low anchor once open", () => {
    window.innerWidth = 1000;
    window.innerHeight = 800;
    const { getByTestId, getByText, rerender } = render(<Probe open={false} />);
    expect(getByTestId("popover").style.visibility).toBe("hidden");
    getByText("anchor").getBoundingClientRect = () => rect(40, 700, 100, 32);
    getByTestId("popover").getBoundingClientRect = () => rect(0, 0, 240, 200);
    rerender(<Probe open />);
    const style = getByTestId("popover").style;
    expect([style.position, style.top, style.left, style.visibility]).toEqual(["fixed", "492px", "40px", ""]);
  });
});
