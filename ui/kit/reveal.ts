/** Room kept between what is revealed and the edge of its scrolling area. */
const MARGIN = 8;

function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if ((overflowY === "auto" || overflowY === "scroll") && node.scrollHeight > node.clientHeight + 1) return node;
  }
  const page = document.scrollingElement as HTMLElement | null;
  return page && page.scrollHeight > page.clientHeight + 1 ? page : null;
}

/**
 * Scrolls a message (a refusal) into view without taking the focused field
 * out of it: both when they fit together, else the field, which the user
 * is working in. A field counts with its label (its whole field box), so the
 * person sees what the field is. A field outside the message's scrolling area
 * is left as is.
 */
export function revealWithFocus(message: HTMLElement): void {
  const field = document.activeElement;
  const scroller = scrollingAncestor(message);
  if (!scroller || !(field instanceof HTMLElement) || field === document.body || !scroller.contains(field) || field === scroller) {
    message.scrollIntoView?.({ block: "nearest" });
    return;
  }
  const page = scroller === document.scrollingElement;
  const view = page ? { top: 0, bottom: window.innerHeight } : scroller.getBoundingClientRect();
  const height = view.bottom - view.top - 2 * MARGIN;
  const kept = (field.closest(".field") ?? field).getBoundingClientRect();
  const shown = message.getBoundingClientRect();
  const together = { top: Math.min(kept.top, shown.top), bottom: Math.max(kept.bottom, shown.bottom) };
  let wanted = together.bottom - together.top <= height ? together : kept;
  // A field taller than the view shows its top.
  if (wanted.bottom - wanted.top > height) wanted = { top: wanted.top, bottom: wanted.top + height };
  let by = 0;
  if (wanted.top < view.top + MARGIN) by = wanted.top - view.top - MARGIN;
  else if (wanted.bottom > view.bottom - MARGIN) by = wanted.bottom - view.bottom + MARGIN;
  if (by !== 0) scroller.scrollTop += by;
}
