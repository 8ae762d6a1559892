import { CircleAlert, CircleCheck, CircleX, Info, Bell, X } from "lucide-react";
import { createContext, type ReactNode, useCallback, useContext, useEffect, useState } from "react";
import type { Tone } from "./labels";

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

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);

  const dismiss = useCallback((id: number) => setToasts((list) => list.filter((toast) => toast.id !== id)), []);

  const show = useCallback<ShowToast>((text, tone = "success", options = {}) => {
    const toast = { id: Date.now() + Math.random(), text, tone, title: options.title ?? defaultTitles[tone] };
    setToasts((list) => [...list.slice(-(MAX_SHOWN - 1)), toast]);
  }, []);

  return (
    <ToastContext.Provider value={show}>
      {children}
      <div className="toast-stack">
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
