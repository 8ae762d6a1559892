import { CircleAlert, CircleCheck, CircleX, Info, Bell, X } from "lucide-react";
import {
  createContext,
  type ReactNode,
  type RefObject,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
} from "react";
import type { Tone } from "./labels";
import { type Box, type StackSpot, stackCoverage, stackCovers, toastSpot } from "./toastPlacement";

export interface ToastOptions {
  title?: string;
}

export type ShowToast = (text: string, tone?: Tone, options?: ToastOptions) => void;

interface Toast {
  id: number;
  text: string;
  tone: Tone;
  title: string;
}

const defaultTitles: Record<Tone, string> = {
  success: "Done",
  warning: "Please check",
  danger: "That didn’t work",
  info: "Heads up",
  neutral: "Note",
};

const icons = { success: CircleCheck, warning: CircleAlert, danger: CircleX, info: Info, neutral: Bell };

/** How many toasts the stack shows at once. */
export const MAX_SHOWN = 4;

/** How long a toast stays: problems longer than news. */
export const toastLifetime = (tone: Tone) => (tone === "danger" || tone === "warning" ? 7000 : 4000);

const ToastContext = createContext<ShowToast | null>(null);

/** Names the row a change produced (given as a ref) as the row just changed. */
export type NameChangedRow = (row: Element | null) => void;

const ChangedRowContext = createContext<NameChangedRow | null>(null);

function ToastItem({ toast, waiting, onDismiss }: { toast: Toast; waiting: boolean; onDismiss: (id: number) => void }) {
  // A toast waiting for a free place is not seen: its time starts once it shows.
  useEffect(() => {
    if (waiting) return;
    const timer = setTimeout(() => onDismiss(toast.id), toastLifetime(toast.tone));
    return () => clearTimeout(timer);
  }, [toast.id, toast.tone, waiting, onDismiss]);
  const Icon = icons[toast.tone];
  return (
    <div className={`toast tone-${toast.tone}`} role={toast.tone === "danger" ? "alert" : "status"}>
      <span className="toast-icon" aria-hidden="true">
        <Icon size={18} />
      </span>
      <div className="toast-body">
        <strong>{toast.title}</strong>
        <span>{toast.text}</span>
      </div>
      <button type="button" className="icon-button toast-dismiss" aria-label="Dismiss" title="Dismiss" onClick={() => onDismiss(toast.id)}>
        <X size={15} aria-hidden="true" />
      </button>
    </div>
  );
}

// A dialog body that scrolls is a Tab stop too, but it is the whole dialog's
// text, not a control a toast must keep clear of.
const CONTROLS = 'button, a[href], input, select, textarea, [tabindex]:not([tabindex="-1"]):not(.modal-body)';
const PRESSABLE = 'button, a[href], input, select, textarea, label, [role="button"], [role="radio"], [role="tab"]';
// The texts that name a dialog's controls, and what it shows to be read (a receipt's paper, marked `data-keep-clear`).
const LABELS = 'label, .field-label, legend, [data-keep-clear]';
// A row of a list, which a press may change.
const ROW = 'tr, li, [role="row"], [data-index]';
// Narrower stacks tried, in pixels, when no place at the full width is free.
const NARROWER = [300, 240];
// What holds the focus without being something the user works with.
const NOT_A_CONTROL = '.modal, .modal-body, main, [role="dialog"]';

const boxOf = (element: Element): Box => {
  const { left, top, right, bottom } = element.getBoundingClientRect();
  return { left, top, right, bottom };
};
const drawn = (box: Box) => box.right > box.left && box.bottom > box.top;

// How often toasts waiting for a free place look for one again.
const RETRY_MS = 400;

/** How wide a line of text is drawn in a field's font, measured in a hidden probe inside `host`. */
function lineWidth(field: Element, text: string, host: HTMLElement): number {
  const probe = document.createElement("span");
  probe.style.cssText = "position: absolute; visibility: hidden; white-space: pre; left: 0; top: 0";
  probe.style.font = getComputedStyle(field).font;
  probe.textContent = text;
  host.append(probe);
  try {
    return probe.offsetWidth;
  } finally {
    probe.remove();
  }
}

/**
 * Where the words of a control are drawn: a one-line field's value (or
 * placeholder) from its start, another field's whole inside, a button's or
 * heading's own text.
 */
function textBoxesOf(element: Element, host: HTMLElement): Box[] {
  const box = boxOf(element);
  if (element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement || element instanceof HTMLSelectElement) {
    const style = getComputedStyle(element);
    const inner = {
      left: box.left + (parseFloat(style.borderLeftWidth) || 0) + (parseFloat(style.paddingLeft) || 0),
      top: box.top + (parseFloat(style.borderTopWidth) || 0) + (parseFloat(style.paddingTop) || 0),
      right: box.right - (parseFloat(style.borderRightWidth) || 0) - (parseFloat(style.paddingRight) || 0),
      bottom: box.bottom - (parseFloat(style.borderBottomWidth) || 0) - (parseFloat(style.paddingBottom) || 0),
    };
    if (element instanceof HTMLInputElement) {
      // Room for a few more letters: the text grows as the user types.
      const width = lineWidth(element, `${element.value || element.placeholder}mmm`, host);
      if (width > 0) inner.right = Math.min(inner.right, inner.left + width);
    }
    return drawn(inner) ? [inner] : [box];
  }
  const range = document.createRange();
  range.selectNodeContents(element);
  const lines = typeof range.getClientRects === "function" ? [...range.getClientRects()].map(({ left, top, right, bottom }) => ({ left, top, right, bottom })).filter(drawn) : [];
  return lines.length > 0 ? lines : [box];
}

interface LastTouched {
  edited: Element | null;
  pressed: Element | null;
  row: Element | null;
}
type Touched = RefObject<LastTouched>;

/** What the user just edited and pressed, followed from the page's own events. */
function useLastTouched(): Touched {
  const touched = useRef<LastTouched>({
    edited: null,
    pressed: null,
    row: null,
  });
  useEffect(() => {
    const onEdit = (event: Event) => {
      if (event.target instanceof Element) touched.current.edited = event.target;
    };
    const onPress = (event: Event) => {
      const target = event.target instanceof Element ? event.target.closest(PRESSABLE) : null;
      if (target) {
        touched.current.pressed = target;
        // The row stays after its button has gone (a paid row loses Take payment), and through the dialog
        // its button opened (a plan's Cancel asks for a reason first).
        const row = target.closest(ROW);
        if (row || !target.closest('[role="dialog"]')) touched.current.row = row;
      }
    };
    document.addEventListener("input", onEdit, true);
    document.addEventListener("change", onEdit, true);
    document.addEventListener("click", onPress, true);
    return () => {
      document.removeEventListener("input", onEdit, true);
      document.removeEventListener("change", onEdit, true);
      document.removeEventListener("click", onPress, true);
    };
  }, []);
  return touched;
}

/**
 * The stack's spot clear of what the user works with: the focused control
 * and its row, what was just edited or pressed, fields in error, and the
 * topmost open dialog's title and buttons (its other controls and its box
 * if it can). Followed as the focus moves, toasts arrive, dialogs open or
 * grow, the window resizes or scrolls, and on a timer while toasts wait;
 * written straight onto the stack so that it
 * moves before the next frame is drawn.
 */
function useStackClearOfWork(
  stack: RefObject<HTMLDivElement | null>,
  newest: number | null,
  setWaiting: (waiting: boolean) => void,
  touched: Touched,
  placeNow: RefObject<(() => void) | null>,
) {
  // Whether the stack's toasts are on screen now; a stack coming into view over a dialog must keep off its box.
  const shown = useRef(false);
  useLayoutEffect(() => {
    const element = stack.current;
    if (!element) return;
    const put = (spot: StackSpot) => {
      const style = element.style;
      style.display = "";
      if (!spot) {
        style.left = style.top = style.right = style.bottom = "";
        return;
      }
      style.left = `${spot.left}px`;
      style.top = `${spot.top}px`;
      style.right = style.bottom = "auto";
    };
    if (newest === null) {
      put(null);
      element.style.width = "";
      shown.current = false;
      setWaiting(false);
      return;
    }
    const inStack = (node: Element) => element.contains(node);
    const shownBox = (node: Element | null): Box | null => {
      if (!node || !node.isConnected || inStack(node)) return null;
      const box = boxOf(node);
      return drawn(box) ? box : null;
    };

    const place = () => {
      const must: Box[] = [];
      const rather: Box[] = [];
      const add = (list: Box[], node: Element | null) => {
        const box = shownBox(node);
        if (box) list.push(box);
      };
      const active = document.activeElement;
      const focused = active && active !== document.body && !active.matches(NOT_A_CONTROL) ? active : null;
      if (focused) {
        add(must, focused);
        add(rather, focused.closest("tr"));
      }
      for (const field of document.querySelectorAll('[aria-invalid="true"]')) add(must, field);
      add(rather, touched.current.edited);
      add(rather, touched.current.pressed);
      // The row just changed, by a press or as the screen named it, shows what the change did.
      add(must, touched.current.row);

      // Only the topmost dialog takes clicks; every control and label of it stays clear.
      const dialogs = document.querySelectorAll('.modal[aria-modal="true"]');
      const dialog = dialogs[dialogs.length - 1];
      if (dialog) {
        add(must, dialog.querySelector(".modal-head"));
        for (const control of dialog.querySelectorAll(CONTROLS)) add(must, control);
        for (const label of dialog.querySelectorAll(LABELS)) add(must, label);
      }
      const view = { width: window.innerWidth, height: window.innerHeight };
      const dialogBox = dialog ? boxOf(dialog) : null;
      // A dialog's insides move as the user works (its body scrolls, a refusal appears): toasts
      // not yet on screen come up only clear of its whole box, or wait unseen until it closes,
      // rather than show over it and hide again a moment later.
      if (dialogBox && !shown.current) must.push(dialogBox);
      // The stack's own size as drawn at its usual corner, then narrower when that covers something.
      element.style.display = "";
      const text = focused && shownBox(focused) ? textBoxesOf(focused, element) : [];
      // Outside a dialog a toast never waits unseen: with no place clear of the focused control it
      // takes the one that covers the least of it, never its words.
      let least: { width: string; spot: StackSpot; cover: number } | null = null;
      for (const width of [null, ...NARROWER]) {
        element.style.width = width === null ? "" : `${Math.min(width, element.offsetWidth)}px`;
        const size = { width: element.offsetWidth, height: element.offsetHeight };
        const spot = toastSpot(view, size, dialogBox, [], { must, rather, text });
        if (!stackCovers(view, size, spot, must)) {
          put(spot);
          shown.current = true;
          setWaiting(false);
          return;
        }
        const cover = stackCoverage(view, size, spot, must);
        if (!dialog && !stackCovers(view, size, spot, text) && (least === null || cover < least.cover)) {
          least = { width: element.style.width, spot, cover };
        }
      }
      if (least) {
        element.style.width = least.width;
        put(least.spot);
        shown.current = true;
        setWaiting(false);
        return;
      }
      // No place is free: the toasts wait, unseen and letting every click through, until one is.
      element.style.width = "";
      put(null);
      element.style.display = "none";
      shown.current = false;
      setWaiting(true);
    };

    placeNow.current = place;
    let frame = 0;
    const soon = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(place);
    };
    place();
    // A place may free without any event the stack hears (a list scrolls inside, a field shrinks).
    const retry = setInterval(() => {
      if (element.style.display === "none") place();
    }, RETRY_MS);
    // Dialogs open, close and grow while a toast is up: placed again before the page is drawn.
    const changes = new MutationObserver((records) => {
      if (records.some((record) => !inStack(record.target as Element))) place();
    });
    changes.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["aria-invalid", "disabled"] });
    document.addEventListener("focusin", place, true);
    document.addEventListener("focusout", soon, true);
    window.addEventListener("resize", soon);
    window.addEventListener("scroll", soon, true);
    return () => {
      placeNow.current = null;
      clearInterval(retry);
      cancelAnimationFrame(frame);
      changes.disconnect();
      document.removeEventListener("focusin", place, true);
      document.removeEventListener("focusout", soon, true);
      window.removeEventListener("resize", soon);
      window.removeEventListener("scroll", soon, true);
    };
    // Placed afresh as each toast arrives, also one that pushes out the oldest of a full stack.
  }, [stack, newest, touched, setWaiting, placeNow]);
}

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const stack = useRef<HTMLDivElement>(null);
  const [waiting, setWaiting] = useState(false);
  const touched = useLastTouched();
  const placeNow = useRef<(() => void) | null>(null);
  useStackClearOfWork(stack, toasts.at(-1)?.id ?? null, setWaiting, touched, placeNow);

  // A change made through a dialog produces its row away from the press (a sale adds a plan row):
  // the screen names that row, and it counts as the row just changed until the next press.
  const nameChangedRow = useCallback<NameChangedRow>(
    (row) => {
      if (!row) return;
      touched.current.row = row;
      placeNow.current?.();
    },
    [touched],
  );

  const dismiss = useCallback((id: number) => setToasts((list) => list.filter((toast) => toast.id !== id)), []);

  const show = useCallback<ShowToast>((text, tone = "success", options = {}) => {
    const toast = { id: Date.now() + Math.random(), text, tone, title: options.title ?? defaultTitles[tone] };
    setToasts((list) => [...list.slice(-(MAX_SHOWN - 1)), toast]);
  }, []);

  return (
    <ToastContext.Provider value={show}>
      <ChangedRowContext.Provider value={nameChangedRow}>{children}</ChangedRowContext.Provider>
      <div className="toast-stack" ref={stack}>
        {toasts.map((toast) => (
          <ToastItem key={toast.id} toast={toast} waiting={waiting} onDismiss={dismiss} />
        ))}
      </div>
    </ToastContext.Provider>
  );
}

/** The ref for the row a change produced: toasts keep clear of it as of the row just pressed. */
export function useChangedRow(): NameChangedRow {
  const name = useContext(ChangedRowContext);
  if (!name) throw new Error("useChangedRow must be used inside ToastProvider");
  return name;
}

export function useToast(): ShowToast {
  const show = useContext(ToastContext);
  if (!show) throw new Error("useToast must be used inside ToastProvider");
  return show;
}
