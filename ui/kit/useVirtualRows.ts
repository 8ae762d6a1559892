import {
  type Range,
  type Rect,
  type Virtualizer,
  defaultRangeExtractor,
  measureElement,
  observeElementRect,
  useVirtualizer,
} from "@tanstack/react-virtual";
import { type KeyboardEvent, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { keyName } from "./keys";

/** One piece of a windowed list: a drawn row, or the room held for rows not drawn. */
export type VirtualSegment = { kind: "row"; index: number } | { kind: "gap"; key: string; size: number };

export interface VirtualRowsOptions {
  count: number;
  /** A typical row's height in pixels, used until a row is measured. */
  estimateSize: number;
  /** Enter on a row. */
  onOpen?: (index: number) => void;
  /** Rows drawn beyond each edge of the view. */
  overscan?: number;
  /** Who a row is, so that the focused row stays drawn where its data moves it (a paid row going to the top). */
  rowKey?: (index: number) => string;
}

/** Attributes of one drawn row: measurement, roving focus and keys. */
export interface VirtualRowProps {
  ref: (element: HTMLElement | null) => void;
  "data-index": number;
  tabIndex: number;
  onFocus: () => void;
  onKeyDown: (event: KeyboardEvent<HTMLElement>) => void;
}

// Before the list's box has a size (or where there is no layout at all)
// the view counts as one window high, so something is always drawn.
const unmeasuredHeight = () => (typeof window === "undefined" ? 800 : window.innerHeight || 800);

// The area that scrolls the list: the nearest ancestor whose content is
// taller than its box. A card that only scrolls sideways also computes as
// "auto" vertically, but it grows with its content, so it never qualifies.
function scrollingAncestor(element: HTMLElement | null): HTMLElement | null {
  let outermost: HTMLElement | null = null;
  for (let node = element?.parentElement ?? null; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY !== "auto" && overflowY !== "scroll") continue;
    if (node.scrollHeight > node.clientHeight + 1) return node;
    outermost = node;
  }
  return outermost ?? (document.scrollingElement as HTMLElement | null) ?? document.documentElement;
}

/** The focused row's place now: where its key went when the rows changed, else its old place within the rows. */
function followedRow(active: number, count: number, rowKey: ((index: number) => string) | undefined, key: string | null): number {
  const kept = Math.min(active, Math.max(count - 1, 0));
  if (!rowKey || key === null || count === 0 || rowKey(kept) === key) return kept;
  for (let index = 0; index < count; index++) if (rowKey(index) === key) return index;
  return kept;
}

/**
 * Draws only the rows of a long list that are in view (plus a margin) inside
 * the page's own scrolling area, so the page keeps its layout and a table its
 * columns: the caller draws `segments` in its own list element, a gap as an
 * empty spacer. One row at a time is in the Tab order (the last focused);
 * arrows, Page Up/Down, Home and End move between rows and Enter opens one.
 * The focused row is always drawn, so focus never falls out of the list.
 */
export function useVirtualRows<Body extends HTMLElement>({ count, estimateSize, onOpen, overscan = 8, rowKey }: VirtualRowsOptions) {
  const bodyRef = useRef<Body>(null);
  const [scrollElement, setScrollElement] = useState<HTMLElement | null>(null);
  const [scrollMargin, setScrollMargin] = useState(0);
  const [active, setActiveIndex] = useState(0);
  const activeKey = useRef<string | null>(null);
  const setActive = (index: number) => {
    activeKey.current = rowKey && index < count ? rowKey(index) : null;
    setActiveIndex(index);
  };
  const activeRow = followedRow(active, count, rowKey, activeKey.current);
  const pendingFocus = useRef<number | null>(null);

  // Found again when the rows change, since only a list long enough to
  // overflow shows which ancestor scrolls it.
  useLayoutEffect(() => {
    const found = scrollingAncestor(bodyRef.current);
    if (found !== scrollElement) setScrollElement(found);
  }, [count, scrollElement]);

  // Where the list starts inside the scrolling area; what sits above it
  // (filters, alerts) may change its place at any render.
  useLayoutEffect(() => {
    const body = bodyRef.current;
    if (!body || !scrollElement) return;
    const offset = body.getBoundingClientRect().top - scrollElement.getBoundingClientRect().top + scrollElement.scrollTop;
    if (Math.abs(offset - scrollMargin) >= 1) setScrollMargin(offset);
  });

  const rangeExtractor = useCallback(
    (range: Range) => {
      const indexes = defaultRangeExtractor(range);
      if (count === 0 || indexes.includes(activeRow)) return indexes;
      return [...indexes, activeRow].sort((a, b) => a - b);
    },
    [activeRow, count],
  );

  const virtualizer: Virtualizer<HTMLElement, HTMLElement> = useVirtualizer<HTMLElement, HTMLElement>({
    count,
    getScrollElement: () => scrollElement,
    estimateSize: () => estimateSize,
    overscan,
    scrollMargin,
    rangeExtractor,
    initialRect: { width: 0, height: unmeasuredHeight() },
    observeElementRect: (instance, report) =>
      observeElementRect(instance, (rect: Rect) => report(rect.height > 0 ? rect : { ...rect, height: unmeasuredHeight() })),
    measureElement: (element, entry, instance) => {
      const size = measureElement(element, entry, instance);
      return size > 0 ? size : estimateSize;
    },
  });

  const items = virtualizer.getVirtualItems();
  const segments: VirtualSegment[] = [];
  let drawnTo = 0;
  for (const item of items) {
    const start = item.start - scrollMargin;
    if (start > drawnTo) segments.push({ kind: "gap", key: `gap-${item.index}`, size: start - drawnTo });
    segments.push({ kind: "row", index: item.index });
    drawnTo = Math.max(drawnTo, item.end - scrollMargin);
  }
  const total = virtualizer.getTotalSize();
  if (total > drawnTo) segments.push({ kind: "gap", key: "gap-end", size: total - drawnTo });

  // Focus follows the keys once the row is drawn.
  useLayoutEffect(() => {
    const index = pendingFocus.current;
    if (index === null) return;
    const row = bodyRef.current?.querySelector<HTMLElement>(`[data-index="${index}"]`);
    if (!row) return;
    pendingFocus.current = null;
    revealed.current = index;
    row.focus();
  });

  // Rows drawn for the first time measure other than estimated, which moves
  // the rows after them. A list scrolled to its end stays at its end, and a
  // row reached by the keys stays wholly in view, until the user moves away:
  // scrolls by hand, a script scrolls, the focus goes elsewhere (the browser
  // then brings the focused control into view, which is never undone here),
  // or the rows change.
  const pinnedAt = useRef<number | null>(null);
  const revealed = useRef<number | null>(null);
  const countBefore = useRef(count);
  useEffect(() => {
    if (!scrollElement) return;
    const scrolls: HTMLElement | Window = scrollElement === document.scrollingElement ? window : scrollElement;
    const onScroll = () => {
      const end = scrollElement.scrollTop + scrollElement.clientHeight >= scrollElement.scrollHeight - 2;
      pinnedAt.current = end ? scrollElement.scrollTop : null;
    };
    const byHand = () => {
      revealed.current = null;
    };
    const onFocusIn = (event: FocusEvent) => {
      const row = revealed.current === null ? null : bodyRef.current?.querySelector(`[data-index="${revealed.current}"]`);
      if (row && event.target === row) return;
      revealed.current = null;
      pinnedAt.current = null;
    };
    scrolls.addEventListener("scroll", onScroll, { passive: true });
    scrolls.addEventListener("wheel", byHand, { passive: true });
    scrolls.addEventListener("pointerdown", byHand);
    document.addEventListener("focusin", onFocusIn, true);
    return () => {
      scrolls.removeEventListener("scroll", onScroll);
      scrolls.removeEventListener("wheel", byHand);
      scrolls.removeEventListener("pointerdown", byHand);
      document.removeEventListener("focusin", onFocusIn, true);
    };
  }, [scrollElement]);

  useLayoutEffect(() => {
    const before = countBefore.current;
    countBefore.current = count;
    // Other rows (a new search) start from where the page is, not at an end.
    if (before !== count) {
      pinnedAt.current = null;
      revealed.current = null;
      return;
    }
    if (!scrollElement) return;
    if (revealed.current !== null) {
      const row = bodyRef.current?.querySelector<HTMLElement>(`[data-index="${revealed.current}"]`);
      if (!row) return;
      row.scrollIntoView?.({ block: "nearest" });
    } else if (pinnedAt.current !== null) {
      // Scrolled since it was last seen at the end (the scroll event not yet
      // handled): whoever scrolled wins.
      if (Math.abs(scrollElement.scrollTop - pinnedAt.current) > 1) {
        pinnedAt.current = null;
        return;
      }
      const end = scrollElement.scrollHeight - scrollElement.clientHeight;
      if (scrollElement.scrollTop < end - 1) scrollElement.scrollTop = end;
      pinnedAt.current = scrollElement.scrollTop;
    }
  });

  const rowsPerPage = () => {
    const height = virtualizer.scrollRect?.height || unmeasuredHeight();
    return Math.max(1, Math.floor(height / estimateSize) - 1);
  };

  const moveTo = (index: number) => {
    const target = Math.max(0, Math.min(count - 1, index));
    pendingFocus.current = target;
    // The row is drawn in its place even out of view, so focusing it scrolls it in.
    setActive(target);
  };

  const onKeyDown = (index: number, event: KeyboardEvent<HTMLElement>) => {
    if (event.target !== event.currentTarget) return;
    const key = keyName(event);
    const moves: Record<string, number> = {
      ArrowDown: index + 1,
      ArrowUp: index - 1,
      PageDown: index + rowsPerPage(),
      PageUp: index - rowsPerPage(),
      Home: 0,
      End: count - 1,
    };
    if (key in moves) {
      event.preventDefault();
      moveTo(moves[key]);
    } else if (key === "Enter" && onOpen) {
      event.preventDefault();
      onOpen(index);
    }
  };

  const rowProps = (index: number): VirtualRowProps => ({
    ref: virtualizer.measureElement,
    "data-index": index,
    tabIndex: index === activeRow ? 0 : -1,
    onFocus: () => setActive(index),
    onKeyDown: (event) => onKeyDown(index, event),
  });

  return { bodyRef, segments, rowProps, virtualizer };
}
