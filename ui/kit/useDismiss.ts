import { type RefObject, useEffect } from "react";
import { isEscapeKey } from "./keys";
import { useLatest } from "./useLatest";

type Target = RefObject<Element | null> | Element | null;

const elementOf = (target: Target) => (target && "current" in target ? target.current : target);

/**
 * While `open`, a pointer-down outside every given element, or Escape, calls
 * `close`. Escape is caught before other handlers so that it closes only the
 * innermost pop-over.
 */
export function useDismiss(open: boolean, targets: Target[], close: () => void): void {
  const latestClose = useLatest(close);
  const latestTargets = useLatest(targets);
  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: Event) => {
      const node = event.target as Node | null;
      const inside = latestTargets.current.some((target) => {
        const element = elementOf(target);
        return element !== null && node !== null && element.contains(node);
      });
      if (!inside) latestClose.current();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (!isEscapeKey(event)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      latestClose.current();
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    window.addEventListener("keydown", onKeyDown, true);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown, true);
      window.removeEventListener("keydown", onKeyDown, true);
    };
  }, [open, latestClose, latestTargets]);
}
