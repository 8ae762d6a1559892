import { type CSSProperties, type RefObject, useCallback, useLayoutEffect, useState } from "react";

const GAP = 8;
const MARGIN = 8;

export interface PopoverPlacement {
  top: number;
  left: number;
  side: "below" | "above";
}

/** Where a popover of the given size goes next to its anchor inside the window. */
export function placePopover(
  anchor: DOMRect,
  popover: { width: number; height: number },
  viewport: { width: number; height: number },
): PopoverPlacement {
  const spaceBelow = viewport.height - anchor.bottom - GAP - MARGIN;
  const spaceAbove = anchor.top - GAP - MARGIN;
  const side = popover.height <= spaceBelow || spaceBelow >= spaceAbove ? "below" : "above";
  const wantedTop = side === "below" ? anchor.bottom + GAP : anchor.top - GAP - popover.height;
  const top = Math.max(MARGIN, Math.min(wantedTop, viewport.height - MARGIN - popover.height));
  const left = Math.max(MARGIN, Math.min(anchor.left, viewport.width - MARGIN - popover.width));
  return { top, left, side };
}

const HIDDEN: CSSProperties = { position: "fixed", top: 0, left: 0, visibility: "hidden" };

/**
 * A fixed position for a popover beside its anchor, recomputed when the
 * popover's size changes, the window is resized or anything scrolls.
 */
export function usePopoverPosition(
  open: boolean,
  anchor: RefObject<HTMLElement | null>,
  popover: RefObject<HTMLElement | null>,
): CSSProperties {
  const [style, setStyle] = useState<CSSProperties>(HIDDEN);

  const update = useCallback(() => {
    const anchorElement = anchor.current;
    const popoverElement = popover.current;
    if (!anchorElement || !popoverElement) return;
    const size = popoverElement.getBoundingClientRect();
    const { top, left } = placePopover(
      anchorElement.getBoundingClientRect(),
      { width: size.width, height: size.height },
      { width: window.innerWidth, height: window.innerHeight },
    );
    setStyle({ position: "fixed", top, left });
  }, [anchor, popover]);

  useLayoutEffect(() => {
    if (!open) {
      setStyle(HIDDEN);
      return;
    }
    update();
    window.addEventListener("resize", update);
    window.addEventListener("scroll", update, true);
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(update);
    if (observer && popover.current) observer.observe(popover.current);
    return () => {
      window.removeEventListener("resize", update);
      window.removeEventListener("scroll", update, true);
      observer?.disconnect();
    };
  }, [open, update, popover]);

  return style;
}
