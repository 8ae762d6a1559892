import { focusableIn, focusHeading } from "./focus";
import { standInFor } from "./focusStandIn";
import { isTabKey } from "./keys";

// Actions of `useAction` now running: a control disabled meanwhile comes back when they end.
let running = 0;
const settledListeners = new Set<() => void>();

/** `useAction` counts its actions here. */
export const actionStarted = () => {
  running += 1;
};
export const actionEnded = () => {
  running = Math.max(0, running - 1);
};
/** Called once the screen has drawn what an ended action left (its busy flag cleared). */
export const actionsSettled = () => {
  if (running === 0) for (const listener of [...settledListeners]) listener();
};

const isDisabled = (element: Element) => element.matches(":disabled");

// The control that last held the focus, even once the focus has fallen from it.
let lastFocused: HTMLElement | null = null;
const followFocus = (event: FocusEvent) => {
  if (event.target instanceof HTMLElement && event.target !== document.body) lastFocused = event.target;
};
/** The control the keyboard was last on: the focused one, or the one it fell from. */
export const keyboardSpot = (): HTMLElement | null =>
  focusLost() ? lastFocused : (document.activeElement as HTMLElement | null);

// What open dialogs hand the focus back to, and who stands in for those that left the page.
const returnTargets = new Map<HTMLElement, number>();
const standIns = new WeakMap<HTMLElement, HTMLElement>();

// The running keeper's way to read the removals not yet delivered to it (see keepFocusThroughRemoval).
let removalsNow: (() => void) | null = null;

/** Keeps track of what a dialog returns to while it is open; answers a function that stops it. */
export function followReturnTargets(elements: HTMLElement[]): () => void {
  for (const element of elements) returnTargets.set(element, (returnTargets.get(element) ?? 0) + 1);
  return () => {
    // A target may leave the page in the same change that closes the dialog (a list reloaded as it closes):
    // the keeper would hear of that only in a microtask, after the dialog has looked for the target's stand-in.
    removalsNow?.();
    for (const element of elements) {
      // With the stand-ins that took its count on.
      const seen = new Set<HTMLElement>();
      for (let current = element as HTMLElement | undefined; current && !seen.has(current); current = standIns.get(current)) {
        seen.add(current);
        const left = (returnTargets.get(current) ?? 1) - 1;
        if (left > 0) returnTargets.set(current, left);
        else returnTargets.delete(current);
      }
    }
  };
}

/** The element if it is still on the page, else whoever stands in for it (null when nobody does). */
export function presentOrStandIn(element: HTMLElement): HTMLElement | null {
  let current: HTMLElement | undefined = element;
  for (let hops = 0; current && hops < 20; hops++, current = standIns.get(current)) {
    if (current.isConnected) return current;
  }
  return null;
}

/** The focus has gone nowhere: the page itself holds it. */
function focusLost() {
  const active = document.activeElement;
  return active === null || active === document.body || active === document.documentElement;
}

const before = (a: Node, b: Node) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;

/**
 * The control nearest a disabled one: the closest group around it that holds
 * another stop, its stop just before, else just after.
 */
export function nearestStop(element: HTMLElement): HTMLElement | null {
  for (let group = element.parentElement; group; group = group.parentElement) {
    const stops = focusableIn(group).filter((stop) => stop !== element && !stop.contains(element));
    if (stops.length === 0) continue;
    const earlier = stops.filter((stop) => before(stop, element));
    return earlier.length > 0 ? earlier[earlier.length - 1] : stops[0];
  }
  return null;
}

/** The Tab stops the keyboard walks from `element`: its dialog's, or the page's. */
function stopsAround(element: HTMLElement): HTMLElement[] {
  const dialog = element.closest<HTMLElement>('[role="dialog"][aria-modal="true"]');
  return focusableIn(dialog ?? document.body);
}

/**
 * Keeps the keyboard where it was when the focused control is disabled: a
 * button that disables itself while its action runs gets the focus back once
 * it is enabled again, and Tab meanwhile goes on from it; a control disabled
 * for good (nothing running) hands the focus to its nearest neighbour.
 * Without this the focus would fall to the page, where Tab restarts at the
 * top and the reading keys scroll nothing. Answers a function that stops it.
 */
export function keepFocusThroughDisabling(): () => void {
  let last: HTMLElement | null = null;
  let stranded: HTMLElement | null = null;

  const giveBack = () => {
    const element = stranded;
    if (!element) return;
    if (!element.isConnected) {
      stranded = null;
      return;
    }
    if (!focusLost() && document.activeElement !== element) {
      stranded = null;
      return;
    }
    if (!isDisabled(element)) {
      stranded = null;
      element.focus({ preventScroll: true });
    } else if (running === 0) {
      stranded = null;
      nearestStop(element)?.focus({ preventScroll: true });
    }
  };

  const onFocusIn = (event: FocusEvent) => {
    const target = event.target;
    if (!(target instanceof HTMLElement) || target === document.body) return;
    last = target;
    if (target !== stranded) stranded = null;
  };

  const changes = new MutationObserver((records) => {
    for (const { target } of records) {
      if (!(target instanceof Element)) continue;
      if (last && last.isConnected && (target === last || target.contains(last)) && isDisabled(last)) {
        if (focusLost() || document.activeElement === last) stranded = last;
      }
    }
    giveBack();
  });
  changes.observe(document.body, { attributes: true, attributeFilter: ["disabled"], subtree: true });

  // While the control waits for its action, Tab goes on from it, not from the top of the page.
  const onKeyDown = (event: KeyboardEvent) => {
    const element = stranded;
    if (!element || !element.isConnected || !focusLost() || !isTabKey(event)) return;
    const stops = stopsAround(element);
    const next = event.shiftKey
      ? [...stops].reverse().find((stop) => before(stop, element))
      : stops.find((stop) => before(element, stop));
    const target = next ?? (event.shiftKey ? stops[stops.length - 1] : stops[0]);
    if (!target) return;
    event.preventDefault();
    stranded = null;
    target.focus();
  };

  settledListeners.add(giveBack);
  document.addEventListener("focusin", followFocus, true);
  document.addEventListener("focusin", onFocusIn, true);
  document.addEventListener("keydown", onKeyDown, true);
  return () => {
    settledListeners.delete(giveBack);
    changes.disconnect();
    document.removeEventListener("focusin", followFocus, true);
    document.removeEventListener("focusin", onFocusIn, true);
    document.removeEventListener("keydown", onKeyDown, true);
  };
}

/** The removal that took `element` off the page, among a batch of changes. */
function removalOf(element: HTMLElement, records: MutationRecord[]) {
  for (const record of records) {
    for (const node of record.removedNodes) {
      if (node === element || node.contains(element)) {
        return { removed: node, place: { parent: record.target, previous: record.previousSibling, next: record.nextSibling } };
      }
    }
  }
  return null;
}

/**
 * Keeps the keyboard on the screen when its control leaves the page: a row
 * reloaded without its button, a list without its row. The focused control,
 * and what an open dialog will hand the focus back to, each get a stand-in
 * near where they stood (see `standInFor`); the focus goes there at once when
 * it fell to the page, and a closing dialog returns to it. Without this the
 * next Tab would start again at the top of the page. Answers a function that
 * stops it.
 */
export function keepFocusThroughRemoval(): () => void {
  const onChanges = (records: MutationRecord[]) => {
    const focused = lastFocused;
    const watched = [...returnTargets.keys()];
    if (focused) watched.push(focused);
    for (const element of watched) {
      if (element.isConnected || standIns.has(element)) continue;
      const removal = removalOf(element, records);
      if (!removal) continue;
      const standIn = standInFor(element, removal.removed, removal.place);
      if (standIn) standIns.set(element, standIn);
      // A stand-in may leave in turn: it is followed as long as what it stands in for.
      const count = returnTargets.get(element);
      if (standIn && count) returnTargets.set(standIn, (returnTargets.get(standIn) ?? 0) + count);
    }
    if (!focused || focused.isConnected || !focusLost()) return;
    const removal = removalOf(focused, records);
    if (!removal) return;
    const target = presentOrStandIn(focused);
    if (target) target.focus();
    // The screen's heading may still be on its way.
    else if (!wentWithItsDialog(focused, removal.removed)) focusHeading(document.querySelector("main"));
  };
  const changes = new MutationObserver(onChanges);
  changes.observe(document.body, { childList: true, subtree: true });
  // Read at once when a dialog stops following what it returns to.
  const takeNow = () => onChanges(changes.takeRecords());
  removalsNow = takeNow;
  document.addEventListener("focusin", followFocus, true);
  return () => {
    changes.disconnect();
    if (removalsNow === takeNow) removalsNow = null;
    document.removeEventListener("focusin", followFocus, true);
  };
}

const wentWithItsDialog = (element: HTMLElement, removed: Node) => {
  const dialog = element.closest('[role="dialog"], .modal-overlay');
  return dialog !== null && (dialog === removed || removed.contains(dialog));
};
