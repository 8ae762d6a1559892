import { focusableIn } from "./focus";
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

/** The focus has gone nowhere: the page itself holds it. */
const focusLost = () => {
  const active = document.activeElement;
  return active === null || active === document.body || active === document.documentElement;
};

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
  document.addEventListener("focusin", onFocusIn, true);
  document.addEventListener("keydown", onKeyDown, true);
  return () => {
    settledListeners.delete(giveBack);
    changes.disconnect();
    document.removeEventListener("focusin", onFocusIn, true);
    document.removeEventListener("keydown", onKeyDown, true);
  };
}
