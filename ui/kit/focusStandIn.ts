import { focusableIn } from "./focus";

// A row of a list or table, and the list that holds rows.
const ROW = 'tr, li, [role="row"], [role="listitem"], [data-index]';
const LIST = 'table, ul, ol, [role="list"], [role="grid"], [role="table"], [role="listbox"]';
// Where the search for a neighbour stops: past them lies the rest of the screen, not the control's group.
const BOUNDS = 'main, [role="dialog"], .modal-body, main > *';

/** Where a removed element stood: its former parent and neighbours. */
export interface Place {
  parent: Node;
  previous: Node | null;
  next: Node | null;
}

const labelOf = (element: Element) =>
  (element.getAttribute("aria-label") ?? element.textContent ?? "").replace(/\s+/g, " ").trim();

const follows = (a: Node, b: Node) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;

const attached = (node: Node | null, parent: Node): node is Node => node !== null && node.isConnected && node.parentNode === parent;

type Side = "before" | "at" | "after";

/** Where a node lies from the place the removed element left: before it, in it (put there since), or after it. */
function sideOf(place: Place, node: Node): Side {
  const { parent, previous, next } = place;
  const hasNext = attached(next, parent);
  const hasPrevious = attached(previous, parent);
  if (hasNext && (node === next || next.contains(node) || follows(next, node))) return "after";
  if (hasPrevious && (node === previous || previous.contains(node) || follows(node, previous))) return "before";
  if (!hasNext && !hasPrevious && !parent.contains(node)) return follows(parent, node) ? "after" : "before";
  return "at";
}

/** Of what now stands in the place, the one nearest it: next to the neighbour that is left. */
function nearestAt(place: Place, found: HTMLElement[]): HTMLElement | undefined {
  const at = found.filter((node) => sideOf(place, node) === "at");
  return attached(place.previous, place.parent) || !attached(place.next, place.parent) ? at[0] : at[at.length - 1];
}

/** In a group: its control of the same name, else the one that took the place, else the one after, else before. */
function stopNear(group: HTMLElement, place: Place, label: string): HTMLElement | null {
  const stops = focusableIn(group);
  return (
    stops.find((stop) => labelOf(stop) === label) ??
    nearestAt(place, stops) ??
    stops.find((stop) => sideOf(place, stop) === "after") ??
    stops.filter((stop) => sideOf(place, stop) === "before").pop() ??
    null
  );
}

const isRow = (node: Element): node is HTMLElement =>
  node instanceof HTMLElement && node.matches(ROW) && !node.closest('[aria-hidden="true"]');

/** The row now standing where a removed one stood: one put there, else the next, else the one before. */
function rowAt(place: Place): HTMLElement | null {
  if (!(place.parent instanceof Element)) return null;
  const rows = Array.from(place.parent.children).filter(isRow);
  return (
    nearestAt(place, rows) ??
    rows.find((row) => sideOf(place, row) === "after") ??
    rows.filter((row) => sideOf(place, row) === "before").pop() ??
    null
  );
}

/** A row or list that takes the focus itself (a list moved by the arrow keys). */
const rowItself = (element: HTMLElement) => (element.hasAttribute("tabindex") ? element : null);

/** The screen's heading (or the dialog's box) for when nothing near is left. */
function headingNear(node: Node): HTMLElement | null {
  const element = node instanceof Element ? node : node.parentElement;
  const dialog = element?.closest<HTMLElement>('[role="dialog"]');
  if (dialog) return dialog;
  const heading = document.querySelector<HTMLElement>("main h1");
  if (heading && !heading.hasAttribute("tabindex")) heading.setAttribute("tabindex", "-1");
  return heading;
}

/**
 * Who takes the keyboard from `lost`, an element just removed from the page
 * (with `removed`, the root that went, from `place`): the nearest remaining
 * control of its row (the one that took its place, else the one before), else
 * the row that took the lost row's place (its control of the same name, else
 * the row itself), else the list, else the screen's heading. Null when it went
 * with its whole dialog: whoever closed that decides.
 */
export function standInFor(lost: HTMLElement, removed: Node, place: Place): HTMLElement | null {
  const dialog = lost.closest('[role="dialog"], .modal-overlay');
  if (dialog && (dialog === removed || removed.contains(dialog))) return null;
  if (!place.parent.isConnected) return null;
  const label = labelOf(lost);
  const parent = place.parent instanceof HTMLElement ? place.parent : place.parent.parentElement;
  if (!parent) return null;

  const lostRow = lost.closest(ROW);
  const rowWent = lostRow !== null && (lostRow === removed || removed.contains(lostRow));
  if (rowWent) {
    // The row that took the lost row's place: its control of the same name, else the row itself.
    const taken = lostRow === removed ? rowAt(place) : null;
    const near = taken && (focusableIn(taken).find((stop) => labelOf(stop) === label) ?? rowItself(taken) ?? focusableIn(taken)[0]);
    if (near) return near;
  } else {
    const row = parent.closest<HTMLElement>(ROW);
    // The row stays and only the control went: another of the row's controls.
    if (row) {
      const near = stopNear(row, place, label) ?? rowItself(row);
      if (near) return near;
    } else {
      // Not in a list: the nearest group around the place that still holds a control.
      for (let group: HTMLElement | null = parent; group && !group.matches(BOUNDS); group = group.parentElement) {
        const near = stopNear(group, place, label);
        if (near) return near;
      }
    }
  }
  const list = parent.closest<HTMLElement>(LIST);
  const inList = list && (rowItself(list) ?? focusableIn(list)[0]);
  return inList || headingNear(parent);
}
