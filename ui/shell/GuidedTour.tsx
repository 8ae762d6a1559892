import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useLocation, useNavigate } from "react-router";
import { readStored, storageKeys, writeStored } from "../kit/preferences";
import { focusHeading, keepTabIn } from "../kit/focus";
import { keyName } from "../kit/keys";
import { useLatest } from "../kit/useLatest";
import { type Box, CARD_WIDTH, type GuideResult, type GuideStep, guideSteps, placeTourCard } from "../kit/guide";

const HOLE_PAD = 6;
const SCROLL_MARGIN = 12;
const OPEN_DELAY_MS = 150;

const targetOf = (step: GuideStep) => document.querySelector<HTMLElement>(`[data-tour="${step.target}"]`);

function scrollParent(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if ((overflowY === "auto" || overflowY === "scroll") && node.scrollHeight > node.clientHeight) return node;
  }
  return null;
}

/** Brings the target into its scrolling area with a little room around it. */
function revealTarget(element: HTMLElement) {
  const container = scrollParent(element);
  if (!container) return;
  const box = element.getBoundingClientRect();
  const area = container.getBoundingClientRect();
  if (box.top < area.top + SCROLL_MARGIN) container.scrollTop -= area.top + SCROLL_MARGIN - box.top;
  else if (box.bottom > area.bottom - SCROLL_MARGIN) container.scrollTop += box.bottom - (area.bottom - SCROLL_MARGIN);
}

function holeAround(element: HTMLElement | null): Box | null {
  if (!element) return null;
  const box = element.getBoundingClientRect();
  if (box.width === 0 || box.height === 0) return null;
  return { left: box.left - HOLE_PAD, top: box.top - HOLE_PAD, right: box.right + HOLE_PAD, bottom: box.bottom + HOLE_PAD };
}

const inside = (hole: Box, x: number, y: number) => x >= hole.left && x <= hole.right && y >= hole.top && y <= hole.bottom;

/** The tour over the workspace; reports how it ended. */
export function GuidedTour({ onEnd }: { onEnd: (result: GuideResult) => void }) {
  const [steps] = useState(() => guideSteps.filter((step) => targetOf(step) !== null));
  const [index, setIndex] = useState(0);
  const [hole, setHole] = useState<Box | null>(null);
  const [cardHeight, setCardHeight] = useState(0);
  const [viewport, setViewport] = useState({ width: window.innerWidth, height: window.innerHeight });
  const card = useRef<HTMLDivElement>(null);
  const latestEnd = useLatest(onEnd);
  const step = steps[index];
  const last = index === steps.length - 1;

  const next = useCallback(() => {
    if (index >= steps.length - 1) latestEnd.current("done");
    else setIndex(index + 1);
  }, [index, steps.length, latestEnd]);
  const back = useCallback(() => setIndex((current) => Math.max(0, current - 1)), []);
  const latest = useLatest({ next, back, hole });

  useEffect(() => {
    if (steps.length === 0) latestEnd.current("done");
  }, [steps.length, latestEnd]);

  // Follow the target as the window resizes or anything scrolls.
  useLayoutEffect(() => {
    if (!step) return;
    const element = targetOf(step);
    if (element) revealTarget(element);
    const measure = () => {
      setHole(holeAround(targetOf(step)));
      setViewport({ width: window.innerWidth, height: window.innerHeight });
    };
    measure();
    window.addEventListener("resize", measure);
    window.addEventListener("scroll", measure, true);
    return () => {
      window.removeEventListener("resize", measure);
      window.removeEventListener("scroll", measure, true);
    };
  }, [step]);

  useLayoutEffect(() => {
    const height = card.current?.offsetHeight ?? 0;
    if (height !== cardHeight) setCardHeight(height);
  });

  useEffect(() => {
    card.current?.focus();
  }, [index, hole === null]);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const actions: Record<string, () => void> = {
        Escape: () => latestEnd.current("skipped"),
        ArrowRight: () => latest.current.next(),
        ArrowLeft: () => latest.current.back(),
      };
      const key = keyName(event);
      if (key === "Tab") {
        keepTabInCard(event);
        return;
      }
      const act = actions[key];
      if (!act) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      act();
    };
    // The page behind the dim is out of reach, the keyboard's way too.
    const keepTabInCard = (event: KeyboardEvent) => {
      if (card.current) keepTabIn(event, card.current);
    };
    // Presses on the dimmed panes stop there, before any page handler.
    const swallow = (event: Event) => {
      if (!(event.target instanceof Element) || !event.target.classList.contains("tour-dim")) return false;
      event.preventDefault();
      event.stopImmediatePropagation();
      return true;
    };
    // A click on the highlighted element goes through and moves the tour on.
    const onClick = (event: MouseEvent) => {
      if (swallow(event)) return;
      const current = latest.current.hole;
      if (current && !card.current?.contains(event.target as Node) && inside(current, event.clientX, event.clientY)) {
        latest.current.next();
      }
    };
    const presses = ["pointerdown", "mousedown", "mouseup", "dblclick"] as const;
    window.addEventListener("keydown", onKeyDown, true);
    document.addEventListener("click", onClick, true);
    for (const press of presses) document.addEventListener(press, swallow, true);
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      document.removeEventListener("click", onClick, true);
      for (const press of presses) document.removeEventListener(press, swallow, true);
    };
  }, [latest, latestEnd]);

  if (!step || !hole) return null;
  const place = placeTourCard(hole, cardHeight, viewport);
  // Four panes around the hole dim the window and keep clicks off it.
  const panes = [
    { left: 0, top: 0, width: viewport.width, height: Math.max(0, hole.top) },
    { left: 0, top: hole.bottom, width: viewport.width, height: Math.max(0, viewport.height - hole.bottom) },
    { left: 0, top: hole.top, width: Math.max(0, hole.left), height: hole.bottom - hole.top },
    { left: hole.right, top: hole.top, width: Math.max(0, viewport.width - hole.right), height: hole.bottom - hole.top },
  ];

  return createPortal(
    <div className="tour">
      {panes.map((pane, i) => (
        <div key={i} className="tour-dim" style={pane} />
      ))}
      <div
        className="tour-ring"
        style={{ left: hole.left, top: hole.top, width: hole.right - hole.left, height: hole.bottom - hole.top }}
      />
      <svg className="tour-arrow" style={{ left: Math.min(hole.right - 6, viewport.width - 32), top: Math.min(hole.bottom - 6, viewport.height - 32) }} width="30" height="30" viewBox="0 0 30 30" aria-hidden="true">
        <path d="M3 3 L12 26 L15.5 16.5 L25 13 Z" />
      </svg>
      <div
        ref={card}
        className="tour-card"
        role="dialog"
        aria-labelledby="tour-title"
        tabIndex={-1}
        style={{ left: place.left, top: place.top, width: CARD_WIDTH }}
      >
        <p className="tour-eyebrow">Your workspace, one step at a time</p>
        <h2 id="tour-title">{step.title}</h2>
        <p className="tour-body">{step.body}</p>
        <div className="tour-progress">
          <span>
            Step {index + 1} of {steps.length}
          </span>
          <span className="tour-dots" aria-hidden="true">
            {steps.map((candidate, i) => (
              <span key={candidate.target} className={i === index ? "tour-dot current" : "tour-dot"} />
            ))}
          </span>
        </div>
        <div className="tour-actions">
          <button type="button" className="button button-ghost" onClick={() => latestEnd.current("skipped")}>
            Skip guide
          </button>
          <span className="tour-steps">
            <button type="button" className="button" disabled={index === 0} onClick={back}>
              Back
            </button>
            <button type="button" className="button button-primary" onClick={next}>
              {last ? "Finish" : "Next"}
            </button>
          </span>
        </div>
      </div>
    </div>,
    document.body,
  );
}

const guideSeen = () => {
  const flag = readStored(storageKeys.guide);
  return flag === "done" || flag === "skipped";
};

/** The control that started the tour, and how to find it again on its screen if that screen is left. */
interface Starter {
  element: HTMLElement;
  path: string;
  name: string;
}

const accessibleName = (element: HTMLElement) =>
  (element.getAttribute("aria-label") ?? element.textContent ?? "").trim().replace(/\s+/g, " ");

function starterOf(active: Element | null, path: string): Starter | null {
  if (!(active instanceof HTMLElement) || !active.matches("button, a[href]") || active.closest(".tour")) return null;
  return { element: active, path, name: accessibleName(active) };
}

function findStarter(starter: Starter): HTMLElement | null {
  if (starter.element.isConnected) return starter.element;
  const main = document.querySelector("main");
  const candidates = main ? Array.from(main.querySelectorAll<HTMLElement>("button, a[href]")) : [];
  return candidates.find((candidate) => accessibleName(candidate) === starter.name) ?? null;
}

/**
 * The tour's lifecycle in the workspace: it starts by itself the first time
 * on this PC, and again whenever asked. When it ends, the keyboard goes back
 * to the control that started it, on its own screen; without one, to the
 * overview's heading.
 */
export function useGuideController() {
  const navigate = useNavigate();
  const [open, setOpen] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const starter = useRef<Starter | null>(null);
  // Where the keyboard goes once the tour has closed: a starter, or none for the screen's heading.
  const returning = useRef<{ to: Starter | null; path: string } | null>(null);

  const location = useLocation();
  const path = useLatest(location.pathname);
  const here = `${location.pathname}${location.search}`;
  const latestHere = useLatest(here);

  const start = useCallback(() => {
    starter.current = starterOf(document.activeElement, latestHere.current);
    setOpen(false);
    navigate("/");
    clearTimeout(timer.current);
    // The steps describe the overview: if another screen came up meanwhile, go back and give it time to show.
    const openOnOverview = () => {
      if (path.current === "/") {
        setOpen(true);
        return;
      }
      navigate("/");
      timer.current = setTimeout(openOnOverview, OPEN_DELAY_MS);
    };
    timer.current = setTimeout(openOnOverview, OPEN_DELAY_MS);
  }, [navigate, path, latestHere]);

  const end = useCallback(
    (result: GuideResult) => {
      writeStored(storageKeys.guide, result);
      setOpen(false);
      const from = starter.current;
      starter.current = null;
      const back = from && !from.element.isConnected && from.path !== latestHere.current;
      returning.current = { to: from, path: back ? from.path : latestHere.current };
      if (back) navigate(from.path);
    },
    [navigate, latestHere],
  );

  // Runs before the shell's own new-screen focus, which leaves a control in the page alone.
  useEffect(() => {
    const target = returning.current;
    if (!target || open || here !== target.path) return;
    returning.current = null;
    const { to } = target;
    if (!to) return focusHeading(document.querySelector("main"));
    const found = findStarter(to);
    if (found) {
      found.focus();
      return;
    }
    // Its screen may still be drawing it.
    const main = document.querySelector("main");
    if (!main) return;
    const watch = new MutationObserver(() => {
      const late = findStarter(to);
      if (!late) return;
      stop();
      late.focus();
    });
    const timeout = setTimeout(() => stop(), 3000);
    const stop = () => {
      watch.disconnect();
      clearTimeout(timeout);
    };
    watch.observe(main, { childList: true, subtree: true });
    return stop;
  }, [open, here]);

  useEffect(() => {
    if (!guideSeen()) start();
    return () => clearTimeout(timer.current);
    // Only when the workspace is first shown.
  }, []);

  return { start, end, open };
}
