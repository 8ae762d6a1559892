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
    const measure = () => setCut(element.scrollWidth > element.clientWidth);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [element, text]);

  const ref = useCallback((next: T | null) => setElement(next), []);
  return [ref, cut ? text : undefined];
}
