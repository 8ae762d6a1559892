// The one door from the interface to the desktop program. Every call to the
// back end and every desktop operation goes through here, so tests mock this
// module alone.

import type { Commands, Events } from "./link.generated";

export type Unlisten = () => void;

interface ShellApi {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Unlisten;
  request(kind: string, op: string, args?: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    __shell?: ShellApi;
  }
}

const NOT_AVAILABLE = "The desktop program is not available.";
const RESIZED_EVENT = "shell://window-resized";
const DOWNLOAD_EVENT = "updater://download";

function api(): ShellApi {
  const shell = window.__shell;
  if (!shell) throw NOT_AVAILABLE;
  return shell;
}

function attempt<T>(call: (shell: ShellApi) => Promise<T>): Promise<T> {
  try {
    return call(api());
  } catch (error) {
    return Promise.reject(error);
  }
}

function request<T>(kind: string, op: string, args?: Record<string, unknown>): Promise<T> {
  return attempt((shell) => (args === undefined ? shell.request(kind, op) : shell.request(kind, op, args)) as Promise<T>);
}

/** True when the page runs inside the desktop program's window. */
export function insideShell(): boolean {
  return window.__shell !== undefined;
}

/**
 * Calls one back-end command; rejects with the command's plain error text.
 * Screens call the typed `invoke` of link.ts, which types the answer.
 */
export function invoke(command: keyof Commands, args: Record<string, unknown> = {}): Promise<unknown> {
  return attempt((shell) => shell.invoke(command, args));
}

/** Listens to a back-end event; the answer stops listening. */
export function listen(event: keyof Events, handler: (payload: unknown) => void): Unlisten {
  return listenTo(event, handler);
}

function listenTo<T>(event: string, handler: (payload: T) => void): Unlisten {
  const shell = window.__shell;
  if (!shell) return () => {};
  return shell.listen(event, (payload) => handler(payload as T));
}

export function appVersion(): Promise<string> {
  return request<string>("app", "version");
}

export const appWindow = {
  minimize: () => request<void>("window", "minimize"),
  toggleMaximize: () => request<void>("window", "toggleMaximize"),
  close: () => request<void>("window", "close"),
  isMaximized: () => request<boolean>("window", "isMaximized"),
  startDragging: () => request<void>("window", "startDragging"),
  onResized(handler: (size: { width: number; height: number }) => void): Unlisten {
    return listenTo(RESIZED_EVENT, handler);
  },
};

/** The page's own web view: its zoom grows text and controls alike. */
export const webView = {
  setZoom: (level: number) => request<void>("webview", "setZoom", { level }),
  zoom: () => request<number>("webview", "zoom"),
};

export const autostart = {
  enable: () => request<void>("autostart", "enable"),
  disable: () => request<void>("autostart", "disable"),
  isEnabled: () => request<boolean>("autostart", "isEnabled"),
};

/** A newer version the update server offers. */
export interface UpdateInfo {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export const updater = {
  /** The offered update, or null when there is nothing newer. */
  check: () => request<UpdateInfo | null>("updater", "check"),
  /**
   * Downloads, verifies and installs what the last check offered, reporting
   * the download's progress; rejects with a plain text on failure.
   */
  async downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void> {
    const stop = listenTo<DownloadEvent>(DOWNLOAD_EVENT, onEvent);
    try {
      await request<void>("updater", "downloadAndInstall");
    } finally {
      stop();
    }
  },
};

/** Ends this run and starts the (newly installed) program again. */
export function relaunch(): Promise<void> {
  return request<void>("process", "relaunch");
}

/** A named group of file extensions (without the dot) a file dialog offers. */
export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface QuestionOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
  okLabel?: string;
  cancelLabel?: string;
}

/** The desktop's own dialogs; each answers when the person closes it. */
export const dialog = {
  /** The chosen paths, or null when cancelled. */
  open: (options: OpenDialogOptions = {}) =>
    request<string[] | null>("dialog", "open", { ...options }),
  /** The chosen path, or null when cancelled. */
  save: (options: SaveDialogOptions = {}) => request<string | null>("dialog", "save", { ...options }),
  /** True for the first button. */
  ask: (message: string, options: QuestionOptions = {}) =>
    request<boolean>("dialog", "ask", { ...options, message }),
};

/**
 * Opens a web page (http, https) or an e-mail address (mailto) in the
 * desktop's own program, never inside this window; anything else is refused.
 */
export function openUrl(url: string): Promise<void> {
  return request<void>("opener", "openUrl", { url });
}
