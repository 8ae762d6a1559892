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
