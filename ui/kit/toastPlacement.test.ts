import { describe, expect, test } from "vitest";
import { type Box, toastSpot } from "./toastPlacement";

const box = (left: number, top: number, width: number, height: number): Box => ({
  left,
  top,
  right: left + width,
  bottom: top + height,
});

// The smallest window at the largest text (738 x 492 page pixels) and a
// two-toast stack.
const small = { width: 738, height: 492 };
const stack = { width: 380, height: 80 };
// A dialog as tall as the window allows, footer buttons at its lower right,
// its close button at the upper right.
const tall = box(89, 20, 560, 452);
const tallControls = [box(607, 38, 28, 28), box(420, 420, 90, 36), box(520, 420, 110, 36)];
// A wide dialog filling the window, a field in its upper left.
const full = box(20, 20, 698, 452);
const fullControls = [box(676, 38, 28, 28), box(44, 90, 300, 38), box(440, 420, 120, 36), box(570, 420, 130, 36)];

describe("where the toast stack goes while a dialog is open", () => {
  test.each([
    ["a small dialog leaves the usual corner free", small, box(219, 146, 300, 150), [], null],
    ["a dialog reaching the usual corner sends the stack to the upper right", { width: 1280, height: 820 }, box(360, 260, 560, 500), [], { left: 878, top: 22 }],
    ["a tall dialog: the upper right, clear of the footer and above the close button", small, box(89, 96, 560, 300), [box(610, 110, 30, 30), box(450, 360, 80, 36), box(540, 360, 100, 36)], { left: 336, top: 22 }],
    ["a dialog as tall as the window: the lower left, where no button lies", small, tall, tallControls, { left: 22, top: 390 }],
    ["a dialog filling the window: the free lower left over its text", small, full, fullControls, { left: 22, top: 390 }],
  ])("%s", (_name, window, dialog, controls, spot) => {
    expect(toastSpot(window, stack, dialog, controls)).toEqual(spot);
  });

  test("with a control in every corner the stack covers the least of them", () => {
    const controls = [box(600, 440, 120, 30), box(600, 30, 120, 60), box(30, 440, 100, 30), box(30, 30, 340, 60)];
    // The lower left's button is the smallest one under a corner.
    expect(toastSpot(small, stack, full, controls)).toEqual({ left: 22, top: 390 });
  });

  test("a stack wider than the window keeps to its left edge", () => {
    expect(toastSpot({ width: 300, height: 400 }, stack, box(0, 0, 300, 400), [box(200, 340, 80, 30)])).toEqual({ left: 22, top: 22 });
  });
});

describe("where the toast stack goes outside dialogs", () => {
  const keep = (must: Box[], rather: Box[] = []) => ({ must, rather });
  // The staff list at the smallest size: a row's Fingerprint and Manage at the lower right.
  const manage = box(560, 420, 70, 32);
  const row = box(258, 412, 460, 48);

  test.each([
    ["nothing in the way: the usual corner", keep([]), null],
    ["the focused Manage at the lower right: the upper right", keep([manage], [row]), { left: 336, top: 22 }],
    [
      "a field in error under the upper right too: the upper left, clear of both and of the row",
      keep([manage, box(500, 40, 200, 40)], [row]),
      { left: 22, top: 22 },
    ],
    [
      "what must stay clear wins over what should: along the left side under its control, over as little of the rows as it can",
      keep([manage, box(500, 40, 200, 40), box(30, 400, 200, 40), box(30, 30, 200, 40)], [box(0, 120, 738, 260)]),
      { left: 22, top: 78 },
    ],
  ])("%s", (_name, clear, spot) => {
    expect(toastSpot(small, stack, null, [], clear)).toEqual(spot);
  });

  test("with something to keep clear in every corner a spot along a side is taken", () => {
    const corners = [box(600, 440, 100, 30), box(600, 30, 100, 30), box(40, 440, 100, 30), box(40, 30, 100, 30)];
    const spot = toastSpot(small, stack, null, [], keep(corners))!;
    const at = box(spot.left, spot.top, stack.width, stack.height);
    expect(spot.left).toBe(336);
    for (const corner of corners) expect(at.bottom <= corner.top - 4 || at.top >= corner.bottom + 4).toBe(true);
  });

  test("with only what should stay clear in every corner a spot along a side is taken", () => {
    const corners = [box(600, 440, 100, 30), box(600, 30, 100, 30), box(40, 440, 100, 30), box(40, 30, 100, 30)];
    const spot = toastSpot(small, stack, null, [], keep([], corners))!;
    const at = box(spot.left, spot.top, stack.width, stack.height);
    expect(spot.left).toBe(336);
    for (const corner of corners) expect(at.bottom <= corner.top - 4 || at.top >= corner.bottom + 4).toBe(true);
  });

  test.each([
    ["what must stay clear", (row: Box) => keep([row])],
    ["what should stay clear", (row: Box) => keep([], [row])],
  ])("room is kept around %s: a row ending just above the usual corner sends the stack away", (_, clear) => {
    // The stack at the usual corner starts at 390; the row ends 2 px above it.
    const row = box(0, 300, 738, 88);
    expect(toastSpot(small, stack, null, [], clear(row))).toEqual({ left: 336, top: 22 });
  });

  test("a dialog's title and buttons stay clear even where its other controls would be covered", () => {
    // The receipt at the smallest size: its title at the top, Print receipt and Close at the bottom.
    const receipt = box(89, 20, 560, 452);
    const head = box(89, 20, 560, 56);
    const buttons = [box(420, 420, 110, 36), box(540, 420, 90, 36)];
    const fields = [box(110, 100, 300, 300)];
    const spot = toastSpot(small, stack, receipt, fields, keep([head, ...buttons]));
    expect(spot).toEqual({ left: 22, top: 390 });
  });
});
