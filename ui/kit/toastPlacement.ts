/** A rectangle in window coordinates. */
export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** Where the toast stack's top left corner goes; null keeps its usual corner. */
export type StackSpot = { left: number; top: number } | null;

/**
 * What the stack keeps clear of, most important first: `text` (the words of
 * the focused control, never covered), `must` (the focused control, fields
 * in error, an open dialog's title and buttons), then `rather` (what the
 * user just changed or pressed, the focused control's row); the dialog's
 * other controls and its box come after them.
 */
export interface KeepClear {
  must: Box[];
  rather: Box[];
  text?: Box[];
}

/** The stack's distance from the window's edges, as in the kit's style. */
export const EDGE = 22;
/** Room kept between the stack and a dialog's box. */
const GAP = 12;
/** Room kept around a control. */
const MARGIN = 4;
/** Steps between the spots tried along the window's sides. */
const STEP = 8;

const overlapArea = (a: Box, b: Box) =>
  Math.max(0, Math.min(a.right, b.right) - Math.max(a.left, b.left)) *
  Math.max(0, Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top));

const grown = (box: Box, by: number): Box => ({
  left: box.left - by,
  top: box.top - by,
  right: box.right + by,
  bottom: box.bottom + by,
});

const covered = (stack: Box, boxes: Box[], by: number) =>
  boxes.reduce((sum, box) => sum + overlapArea(stack, grown(box, by)), 0);

type Spot = { left: number; top: number };

/** How much of the boxes, with the room kept around them, the stack at a spot (null: its usual corner) lies over. */
export function stackCoverage(
  window: { width: number; height: number },
  stack: { width: number; height: number },
  spot: StackSpot,
  boxes: Box[],
): number {
  const left = spot?.left ?? Math.max(EDGE, window.width - EDGE - stack.width);
  const top = spot?.top ?? Math.max(EDGE, window.height - EDGE - stack.height);
  return covered({ left, top, right: left + stack.width, bottom: top + stack.height }, boxes, MARGIN);
}

/** Whether the stack at a spot lies over any of the boxes, with the room kept around them. */
export const stackCovers = (
  window: { width: number; height: number },
  stack: { width: number; height: number },
  spot: StackSpot,
  boxes: Box[],
): boolean => stackCoverage(window, stack, spot, boxes) > 0;

/**
 * Where the toast stack goes: its usual lower right corner unless that hides
 * something. The four corners are tried first, then spots along the left and
 * right sides; a spot is better when it hides less of the focused control's
 * words, then of what must stay clear, then of what should, then of an open dialog's other controls, then of the
 * dialog's box; between equals the earlier one wins.
 */
export function toastSpot(
  window: { width: number; height: number },
  stack: { width: number; height: number },
  dialog: Box | null,
  controls: Box[],
  keep: KeepClear = { must: [], rather: [] },
): StackSpot {
  const right = Math.max(EDGE, window.width - EDGE - stack.width);
  const lower = Math.max(EDGE, window.height - EDGE - stack.height);
  const corners: Spot[] = [
    { left: right, top: lower },
    { left: right, top: EDGE },
    { left: EDGE, top: lower },
    { left: EDGE, top: EDGE },
  ];
  const boxAt = (spot: Spot): Box => ({ ...spot, right: spot.left + stack.width, bottom: spot.top + stack.height });
  const score = (spot: Spot) => {
    const at = boxAt(spot);
    return [
      covered(at, keep.text ?? [], MARGIN),
      covered(at, keep.must, MARGIN),
      covered(at, keep.rather, MARGIN),
      covered(at, controls, MARGIN),
      dialog ? overlapArea(at, grown(dialog, GAP)) : 0,
    ];
  };
  const better = (a: number[], b: number[]) => {
    for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return a[i] < b[i];
    return false;
  };
  const bestOf = (spots: Spot[]) => {
    let best = { spot: spots[0], score: score(spots[0]) };
    for (const spot of spots.slice(1)) {
      const next = score(spot);
      if (better(next, best.score)) best = { spot, score: next };
    }
    return best;
  };

  let best = bestOf(corners);
  // When every corner hides what the user works with, the sides offer more spots.
  if (best.score[0] > 0 || best.score[1] > 0 || best.score[2] > 0) {
    const sides: Spot[] = [];
    for (const left of right === EDGE ? [EDGE] : [right, EDGE]) {
      for (let top = lower; top >= EDGE; top -= STEP) sides.push({ left, top });
    }
    best = bestOf([best.spot, ...sides]);
  }
  return best.spot.left === corners[0].left && best.spot.top === corners[0].top ? null : best.spot;
}
