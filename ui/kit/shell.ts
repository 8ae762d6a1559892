// The one door from the interface to the desktop program. Every call to the
// back end and every window operation goes through here, so tests mock this
// module alone.

export type Unlisten = () => void;

interface ShellWindowApi {
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
  isMaximized(): Promise<boolean>;
  startDragging(): Promise<void>;
  onResized(handler: (size: { width: number; height: number }) => void): Unlisten;
}

interface ShellApi {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  request(kind: string, op: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Unlisten;
  app: { getVersion(): Promise<string> };
  window: ShellWindowApi;
  autostart: { enable(): Promise<void>; disable(): Promise<void>; isEnabled(): Promise<boolean> };
}

declare global {
  interface Window {
    __shell?: ShellApi;
  }
}

const NOT_AVAILABLE = "The desktop program is not available.";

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

/** True when the page runs inside the desktop program's window. */
export function insideShell(): boolean {
  return window.__shell !== undefined;
}

/** Calls one back-end command; rejects with the command's plain error text. */
export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return attempt((shell) => shell.invoke(command, args) as Promise<T>);
}

/** Listens to a back-end event; the answer stops listening. */
export function listen<T>(event: string, handler: (payload: T) => void): Unlisten {
  const shell = window.__shell;
  if (!shell) return () => {};
  return shell.listen(event, (payload) => handler(payload as T));
}

export function appVersion(): Promise<string> {
  return attempt((shell) => shell.app.getVersion());
}

export const appWindow = {
  minimize: () => attempt((shell) => shell.window.minimize()),
  toggleMaximize: () => attempt((shell) => shell.window.toggleMaximize()),
  close: () => attempt((shell) => shell.window.close()),
  isMaximized: () => attempt((shell) => shell.window.isMaximized()),
  startDragging: () => attempt((shell) => shell.window.startDragging()),
  onResized(handler: (size: { width: number; height: number }) => void): Unlisten {
    const shell = window.__shell;
    return shell ? shell.window.onResized(handler) : () => {};
  },
};

export const autostart = {
  enable: () => attempt((shell) => shell.autostart.enable()),
  disable: () => attempt((shell) => shell.autostart.disable()),
  isEnabled: () => attempt((shell) => shell.autostart.isEnabled()),
};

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
  /** The offered update, or null when there is none. */
  check: () => attempt((shell) => shell.request("updater", "check") as Promise<UpdateInfo | null>),
  /** Rejects with a plain text; progress arrives while the call runs. */
  async downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void> {
    const unlisten = listen<DownloadEvent>("updater://download", onEvent);
    try {
      await attempt((shell) => shell.request("updater", "downloadAndInstall"));
    } finally {
      unlisten();
    }
  },
};

/** Stops the gateway and starts the installed program again. */
export function relaunch(): Promise<void> {
  return attempt((shell) => shell.request("process", "relaunch") as Promise<void>);
}
