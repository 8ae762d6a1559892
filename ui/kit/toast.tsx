import { CircleAlert, CircleCheck, CircleX, Info, Bell, X } from "lucide-react";
import {
  type CSSProperties,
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
import { type Box, type StackSpot, toastSpot } from "./toastPlacement";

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

function ToastItem({ toast, onDismiss }: { toast: Toast; onDismiss: (id: number) => void }) {
  useEffect(() => {
    const timer = setTimeout(() => onDismiss(toast.id), toastLifetime(toast.tone));
    return () => clearTimeout(timer);
  }, [toast.id, toast.tone, onDismiss]);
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

const boxOf = (element: Element): Box => {
  const { left, top, right, bottom } = element.getBoundingClientRect();
  return { left, top, right, bottom };
};

/** The stack's spot clear of the topmost open dialog, followed while toasts are shown. */
function useClearOfDialogs(stack: RefObject<HTMLDivElement | null>, shown: boolean): StackSpot {
  const [spot, setSpot] = useState<StackSpot>(null);

  useLayoutEffect(() => {
    if (!shown) {
      setSpot(null);
      return;
    }
    const place = () => {
      const element = stack.current;
      const dialogs = document.querySelectorAll('.modal[aria-modal="true"]');
      const dialog = dialogs[dialogs.length - 1];
      let next: StackSpot = null;
      if (element && dialog) {
        const controls = [...dialog.querySelectorAll(CONTROLS)].map(boxOf).filter((box) => box.right > box.left);
        next = toastSpot(
          { width: window.innerWidth, height: window.innerHeight },
          { width: element.offsetWidth, height: element.offsetHeight },
          boxOf(dialog),
          controls,
        );
      }
      setSpot((now) => (now?.left === next?.left && now?.top === next?.top ? now : next));
    };
    let frame = 0;
    const soon = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(place);
    };
    place();
    // Dialogs open, close and grow while a toast is up.
    const changes = new MutationObserver(soon);
    changes.observe(document.body, { childList: true, subtree: true });
    window.addEventListener("resize", soon);
    return () => {
      cancelAnimationFrame(frame);
      changes.disconnect();
      window.removeEventListener("resize", soon);
    };
  }, [stack, shown]);

  return spot;
}

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const stack = useRef<HTMLDivElement>(null);
  const spot = useClearOfDialogs(stack, toasts.length > 0);
  const spotStyle: CSSProperties | undefined = spot ? { left: spot.left, top: spot.top, right: "auto", bottom: "auto" } : undefined;

  const dismiss = useCallback((id: number) => setToasts((list) => list.filter((toast) => toast.id !== id)), []);

  const show = useCallback<ShowToast>((text, tone = "success", options = {}) => {
    const toast = { id: Date.now() + Math.random(), text, tone, title: options.title ?? defaultTitles[tone] };
    setToasts((list) => [...list.slice(-(MAX_SHOWN - 1)), toast]);
  }, []);

  return (
    <ToastContext.Provider value={show}>
      {children}
      <div className="toast-stack" ref={stack} style={spotStyle}>
        {toasts.map((toast) => (
          <ToastItem key={toast.id} toast={toast} onDismiss={dismiss} />
        ))}
      </div>
    </ToastContext.Provider>
  );
}

export function useToast(): ShowToast {
  const show = useContext(ToastContext);
  if (!show) throw new Error("useToast must be used inside ToastProvider");
  return show;
}
