/** A rectangle in window coordinates. */
export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** Where the toast stack's top left corner goes; null keeps its usual corner. */
export type StackSpot = { left: number; top: number } | null;

/** The stack's distance from the window's edges, as in the kit's style. */
export const EDGE = 22;
/** Room kept between the stack and a dialog's box. */
const GAP = 12;

const overlapArea = (a: Box, b: Box) =>
  Math.max(0, Math.min(a.right, b.right) - Math.max(a.left, b.left)) *
  Math.max(0, Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top));

const grown = (box: Box, by: number): Box => ({
  left: box.left - by,
  top: box.top - by,
  right: box.right + by,
  bottom: box.bottom + by,
});

/**
 * Where the toast stack goes while a dialog is open: its usual lower right
 * corner unless that hides part of the dialog; else the first other corner
 * of the window clear of the dialog's box; else a corner clear of the
 * dialog's controls (a toast may lie over its text, never over what the
 * user is about to press); else the corner covering the least of them.
 */
export function toastSpot(
  window: { width: number; height: number },
  stack: { width: number; height: number },
  dialog: Box,
  controls: Box[],
): StackSpot {
  const left = Math.max(EDGE, window.width - EDGE - stack.width);
  const lower = Math.max(EDGE, window.height - EDGE - stack.height);
  const corners = [
    { left, top: lower },
    { left, top: EDGE },
    { left: EDGE, top: lower },
    { left: EDGE, top: EDGE },
  ];
  const boxAt = (spot: { left: number; top: number }): Box => ({
    ...spot,
    right: spot.left + stack.width,
    bottom: spot.top + stack.height,
  });
  const hidden = (spot: { left: number; top: number }) =>
    controls.reduce((sum, control) => sum + overlapArea(boxAt(spot), grown(control, 4)), 0);

  const clearOfBox = corners.find((spot) => overlapArea(boxAt(spot), grown(dialog, GAP)) === 0);
  const best =
    clearOfBox ??
    corners.reduce((chosen, spot) => (hidden(spot) < hidden(chosen) ? spot : chosen), corners[0]);
  return best === corners[0] ? null : best;
}
