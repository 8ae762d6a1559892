import { useCallback, useEffect, useState } from "react";

/**
 * For a one-line text that may end in an ellipsis: a ref for its element and
 * the tooltip it needs, the whole text while the element shows it cut and
 * none while it shows it whole. Checked again whenever the element's box
 * changes (window size, text size) or the text does.
 */
export function useTitleWhenCut<T extends HTMLElement>(text: string): [(element: T | null) => void, string | undefined] {
  const [element, setElement] = useState<T | null>(null);
  const [cut, setCut] = useState(false);

  useEffect(() => {
    if (!element) return;
    const measure = () => setCut(isCut(element));
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [element, text]);

  const ref = useCallback((next: T | null) => setElement(next), []);
  return [ref, cut ? text : undefined];
}

/**
 * Whether the text is wider than its box. scrollWidth and clientWidth are
 * rounded apart at fractional text sizes even for a text shown whole; the
 * text's own box is exact (and keeps its full width when cut).
 */
function isCut(element: HTMLElement): boolean {
  const range = document.createRange();
  // Nothing is laid out without range boxes, so nothing is cut.
  if (typeof range.getBoundingClientRect !== "function") return false;
  range.selectNodeContents(element);
  return range.getBoundingClientRect().width > element.getBoundingClientRect().width + 0.1;
}
