import { isTabKey, type KeyPress } from "./keys";

const FOCUSABLE = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type=hidden])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "[tabindex]",
].join(",");

/** The elements Tab stops at inside a container, in order. */
export function focusableIn(container: HTMLElement): HTMLElement[] {
  // Without layout (tests) nothing has boxes, so only what is drawn counts when something is.
  const laidOut = container.getClientRects().length > 0;
  return Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (element) =>
      element.tabIndex >= 0 && !element.closest("[hidden], [inert]") && (!laidOut || element.getClientRects().length > 0),
  );
}

/** Tab and Shift+Tab wrap around inside a container instead of leaving it. */
export function wrapTab(event: KeyPress & { shiftKey: boolean; preventDefault: () => void }, container: HTMLElement): void {
  if (!isTabKey(event)) return;
  const stops = focusableIn(container);
  if (stops.length === 0) return;
  const first = stops[0];
  const last = stops[stops.length - 1];
  const active = document.activeElement;
  if (!event.shiftKey && active === last) {
    event.preventDefault();
    first.focus();
  } else if (event.shiftKey && active === first) {
    event.preventDefault();
    last.focus();
  }
}

/**
 * Tab and Shift+Tab stay inside a box that holds the keyboard (a dialog, the
 * tour's card): from outside it, or from the box itself, they go to its first
 * or last stop; from its edges they wrap round.
 */
export function keepTabIn(event: KeyPress & { shiftKey: boolean; preventDefault: () => void }, box: HTMLElement): void {
  const stops = focusableIn(box);
  const active = document.activeElement;
  if (stops.length > 0 && box.contains(active) && active !== box) {
    wrapTab(event, box);
    return;
  }
  event.preventDefault();
  (stops.length === 0 ? box : event.shiftKey ? stops[stops.length - 1] : stops[0]).focus();
}

const HEADING_WAIT_MS = 3000;

/**
 * Moves the focus to the first `selector` inside `container` (by default its
 * main heading), once it is there: a screen may still be loading. Gives up
 * when the focus has moved elsewhere meanwhile. Answers a cancel function.
 */
export function focusHeading(
  container: HTMLElement | null,
  { selector = "h1", scroll = false }: { selector?: string; scroll?: boolean } = {},
): () => void {
  if (!container) return () => {};
  const before = document.activeElement;
  const attempt = () => {
    const active = document.activeElement;
    if (active !== before && active !== document.body && active !== null) return true;
    const heading = container.querySelector<HTMLElement>(selector);
    if (!heading) return false;
    // A heading is no Tab stop; it takes the focus only when told to.
    if (!heading.hasAttribute("tabindex")) heading.setAttribute("tabindex", "-1");
    if (scroll) container.scrollIntoView?.({ block: "start" });
    heading.focus({ preventScroll: scroll });
    return true;
  };
  if (attempt()) return () => {};
  const watch = new MutationObserver(() => {
    if (attempt()) stop();
  });
  const timer = setTimeout(() => stop(), HEADING_WAIT_MS);
  const stop = () => {
    watch.disconnect();
    clearTimeout(timer);
  };
  watch.observe(container, { childList: true, subtree: true });
  return stop;
}
