import { vi } from "vitest";

// The shell module as the workspace tests see it: `vi.mock("../kit/shell",
// () => import("./shellMock").then((m) => m.shellMock()))`.
export const shellMock = () => ({
  invoke: vi.fn(),
  listen: vi.fn(() => () => {}),
  insideShell: vi.fn(() => false),
  appWindow: {},
  webView: { setZoom: vi.fn(() => Promise.resolve()), zoom: vi.fn(() => Promise.resolve(1)) },
  updater: { check: vi.fn(() => Promise.resolve(null)), downloadAndInstall: vi.fn() },
  relaunch: vi.fn(),
  dialog: { open: vi.fn(), save: vi.fn(), ask: vi.fn() },
});

