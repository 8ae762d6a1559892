import { useEffect, useState } from "react";

const query = (width: number) => `(max-width: ${width}px)`;
const matches = (width: number) => typeof window.matchMedia === "function" && window.matchMedia(query(width)).matches;

/**
 * Whether the window is at most `width` CSS pixels wide; the text size
 * narrows it, as it does a media query. Followed live.
 */
export function useWindowAtMost(width: number): boolean {
  const [atMost, setAtMost] = useState(() => matches(width));
  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const list = window.matchMedia(query(width));
    const update = () => setAtMost(list.matches);
    update();
    list.addEventListener("change", update);
    return () => list.removeEventListener("change", update);
  }, [width]);
  return atMost;
}

/**
 * The class that folds a `fit-table` into one block per row while the window
 * is at most `width` CSS pixels wide. Each list folds at its own width; the
 * fold itself is styled once in the kit.
 */
export function useFoldBelow(width: number): string {
  return useWindowAtMost(width) ? "fit-folded" : "";
}
