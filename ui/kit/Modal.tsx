import { X } from "lucide-react";
import { type ReactNode, type RefObject, useEffect, useId, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { focusHeading, keepTabIn } from "./focus";
import { followReturnTargets, keyboardSpot, presentOrStandIn } from "./focusKeeper";
import { isEnterKey, isEscapeKey, isTabKey, keyName } from "./keys";
import { useLatest } from "./useLatest";
import { useTypedWork } from "./typedWork";

interface ModalProps {
  title: string;
  onClose: () => void;
  children: ReactNode;
  footer?: ReactNode;
  wide?: boolean;
}

// Text-like fields where Enter means "done" rather than a new line or a toggle.
const NOT_SINGLE_LINE = new Set(["button", "submit", "reset", "checkbox", "radio", "file", "image", "color", "range"]);

function isSingleLineField(element: EventTarget | null): boolean {
  if (element instanceof HTMLSelectElement) return true;
  return element instanceof HTMLInputElement && !NOT_SINGLE_LINE.has(element.type);
}

/** Only the newest open dialog answers the keyboard; one opened over another keeps it. */
function isTopmost(dialog: HTMLElement | null): boolean {
  const open = document.querySelectorAll('.modal[aria-modal="true"]');
  return dialog !== null && open[open.length - 1] === dialog;
}

const isSubmitButton = (element: Element): element is HTMLButtonElement | HTMLInputElement =>
  (element instanceof HTMLButtonElement || element instanceof HTMLInputElement) && element.type === "submit";

/** The footer's confirming button: its submit button, else its primary one, which may be a danger one. */
function primaryAction(dialog: HTMLElement): HTMLButtonElement | null {
  const foot = dialog.querySelector(".modal-foot");
  return (
    foot?.querySelector<HTMLButtonElement>('button[type="submit"]') ??
    foot?.querySelector<HTMLButtonElement>("button.button-primary") ??
    foot?.querySelector<HTMLButtonElement>("button.button-danger-solid") ??
    null
  );
}

// Who opened each open dialog, so that a dialog opened from inside another one
// can hand the focus back to the first one's opener once both are gone.
const openers = new WeakMap<Element, HTMLElement[]>();

function openerChain(opener: HTMLElement | null): HTMLElement[] {
  if (!opener || opener === document.body) return [];
  const parent = opener.closest('.modal[aria-modal="true"]');
  return [opener, ...((parent && openers.get(parent)) ?? [])];
}

/** How far a key scrolls a body of the given height; Space and Page Down a page less a line. */
const SCROLL_STEPS: Record<string, (page: number) => number | "end" | "start"> = {
  ArrowDown: () => 40,
  ArrowUp: () => -40,
  PageDown: (page) => page - 40,
  PageUp: (page) => 40 - page,
  " ": (page) => page - 40,
  Home: () => "start",
  End: () => "end",
};

function scrollByKey(body: HTMLElement, key: string): boolean {
  const step = SCROLL_STEPS[key]?.(body.clientHeight);
  if (step === undefined || body.scrollHeight <= body.clientHeight) return false;
  body.scrollTop = step === "start" ? 0 : step === "end" ? body.scrollHeight : body.scrollTop + step;
  return true;
}

/** A dialog over a dimmed page, at the end of the document so printing can hide the app. */
export function Modal({ title, onClose, children, footer, wide = false }: ModalProps) {
  const titleId = useId();
  const dialog = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const scrolls = useBodyScrolls(body);
  // What is typed into a dialog is the person's work: shortcuts wait until the dialog closes.
  const typed = useTypedWork();
  const latestClose = useLatest(onClose);
  // Read while rendering, before a field inside takes the focus for itself. A
  // button that fell from the focus as it started the action opening this
  // dialog (its own dialog's Save, say) still counts.
  const [opener] = useState(() => (typeof document === "undefined" ? [] : openerChain(keyboardSpot())));

  useEffect(() => {
    const element = dialog.current;
    if (element) openers.set(element, opener);
    if (element && !element.contains(document.activeElement)) element.focus();
    const stopFollowing = followReturnTargets(opener);

    const onWindowKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || !isTopmost(dialog.current)) return;
      if (isEscapeKey(event)) latestClose.current();
      else if (isTabKey(event)) keepTabInside(event);
      else if (isEnterKey(event) && dialog.current!.contains(event.target as Node)) confirmOnEnter(event);
      else if (document.activeElement === dialog.current && !event.ctrlKey && !event.altKey && !event.metaKey) {
        // The dialog itself holds the focus when it opens: the reading keys scroll its body from there.
        if (scrollByKey(body.current!, keyName(event))) event.preventDefault();
      }
    };
    const keepTabInside = (event: KeyboardEvent) => {
      const box = dialog.current!;
      const active = document.activeElement;
      // Pop-overs of the dialog's pickers live outside it and keep their own focus.
      if (!box.contains(active) && active && active !== document.body && !document.getElementById("root")?.contains(active)) return;
      keepTabIn(event, box);
    };
    // Runs after the dialog's own key handlers, which may have taken Enter already.
    const confirmOnEnter = (event: KeyboardEvent) => {
      if (event.isComposing || event.shiftKey || event.ctrlKey || event.altKey || event.metaKey) return;
      const field = event.target;
      if (!isSingleLineField(field)) return;
      const form = (field as HTMLInputElement | HTMLSelectElement).form;
      const submitter = form ? Array.from(form.elements).find(isSubmitButton) : undefined;
      // A text field of a form with a submit button already submits it by itself.
      if (submitter && field instanceof HTMLInputElement) return;
      const action = submitter ?? primaryAction(dialog.current!);
      event.preventDefault();
      if (action && !action.disabled) action.click();
    };

    window.addEventListener("keydown", onWindowKey);
    return () => {
      window.removeEventListener("keydown", onWindowKey);
      stopFollowing();
      // Only when the focus was in the dialog or fell out of the page with it; a click elsewhere keeps its own.
      const active = document.activeElement;
      if (active && active !== document.body && active.isConnected && !element?.contains(active)) return;
      // What opened it may have left the page meanwhile (a paid row loses its button): its stand-in takes the focus,
      // else the screen's heading.
      const back = opener.map(presentOrStandIn).find((candidate) => candidate !== null);
      if (back) back.focus();
      else focusHeading(document.querySelector("main"));
    };
  }, [latestClose, opener]);

  return createPortal(
    <div
      className="modal-overlay"
      onMouseDown={(event) => {
        if (event.target !== event.currentTarget) return;
        // Otherwise the press would move the focus to the page after the opener has taken it back.
        event.preventDefault();
        onClose();
      }}
    >
      <div
        ref={dialog}
        className={wide ? "modal modal-wide" : "modal"}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
      >
        <header className="modal-head">
          <h2 id={titleId}>{title}</h2>
          <button type="button" className="icon-button" aria-label="Close" title="Close" onClick={onClose}>
            <X size={18} aria-hidden="true" />
          </button>
        </header>
        {/* A body taller than the dialog is a Tab stop of its own, so the keys can scroll it. */}
        <div
          ref={body}
          className="modal-body"
          onInput={typed}
          tabIndex={scrolls ? 0 : undefined}
          role={scrolls ? "region" : undefined}
          aria-labelledby={scrolls ? titleId : undefined}
        >
          {children}
        </div>
        {footer && <footer className="modal-foot">{footer}</footer>}
      </div>
    </div>,
    document.body,
  );
}

/** Whether the body's content is taller than the body, followed as either changes size. */
function useBodyScrolls(body: RefObject<HTMLDivElement | null>): boolean {
  const [scrolls, setScrolls] = useState(false);
  useLayoutEffect(() => {
    const element = body.current;
    if (element) setScrolls(element.scrollHeight > element.clientHeight + 1);
  });
  useLayoutEffect(() => {
    const element = body.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const check = () => setScrolls(element.scrollHeight > element.clientHeight + 1);
    const watch = new ResizeObserver(check);
    watch.observe(element);
    for (const child of Array.from(element.children)) watch.observe(child);
    check();
    return () => watch.disconnect();
  }, [body]);
  return scrolls;
}
