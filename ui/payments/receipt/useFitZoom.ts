import { type RefObject, useEffect, useState } from "react";

const SMALLEST_ZOOM = 0.2;

export function fitZoom(containerWidth: number, contentWidth: number, largest: number): number {
  if (!(containerWidth > 0) || !(contentWidth > 0)) return largest;
  return Math.min(largest, Math.max(SMALLEST_ZOOM, containerWidth / contentWidth));
}

/**
 * The zoom at which content `contentWidth` pixels wide fits the container:
 * never above `largest`, never below 0.2; recomputed whenever the container
 * changes size.
 */
export function useFitZoom(container: RefObject<HTMLElement | null>, contentWidth: number, largest: number): number {
  const [zoom, setZoom] = useState(largest);
  useEffect(() => {
    const element = container.current;
    if (!element) {
      setZoom(largest);
      return;
    }
    const measure = () => setZoom(fitZoom(element.clientWidth, contentWidth, largest));
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [container, contentWidth, largest]);
  return zoom;
}
