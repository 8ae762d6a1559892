// The end-to-end harness: the real program under the X server of the test
// run, each test in fresh data and config folders, driven through Debian's
// WebKitWebDriver or watched from outside (X windows, the tray's D-Bus menu).

import { execFile, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { remote } from "webdriverio";

const run = promisify(execFile);
const root = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..");

export const PROGRAM = resolve(process.env.OMBRELIN_PROGRAM ?? join(root, "build", "ombrelin-offline"));
export const APP_ID = "app.ombrelin.zorivar";
export const TITLE = "Ombrelin Zorivar";

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** Fresh XDG folders for one test; `remove()` deletes them. */
export function freshHome() {
  const base = mkdtempSync(join(tmpdir(), "ombrelin-e2e-"));
  const folders = { data: join(base, "data"), config: join(base, "config"), cache: join(base, "cache") };
  for (const folder of Object.values(folders)) mkdirSync(folder, { recursive: true });
  return {
    ...folders,
    dataDir: join(folders.data, APP_ID),
    env: {
      ...process.env,
      XDG_DATA_HOME: folders.data,
      XDG_CONFIG_HOME: folders.config,
      XDG_CACHE_HOME: folders.cache,
      NO_AT_BRIDGE: "1",
    },
    // The web processes may still be writing caches for a moment after the
    // program ended.
    remove: () => rmSync(base, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }),
  };
}

/** Starts the program; `exited` resolves with {code, signal, stderr}. */
export function launch(home, args = []) {
  const child = spawn(PROGRAM, args, { env: home.env, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((done) => child.on("exit", (code, signal) => done({ code, signal, stderr })));
  return { child, pid: child.pid, exited, startedAt: Date.now() };
}

/** Resolves with the exit, or rejects after `ms`. */
export async function exitWithin(program, ms) {
  let timer;
  const timeout = new Promise((_, fail) => {
    timer = setTimeout(() => fail(new Error(`the program did not exit within ${ms} ms`)), ms);
  });
  try {
    return await Promise.race([program.exited, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

export function stop(program) {
  if (program.child.exitCode === null && program.child.signalCode === null) program.child.kill("SIGKILL");
}

/** The program's mapped windows: [{id, width, height}]. */
export async function visibleWindows(pid) {
  let ids;
  try {
    ({ stdout: ids } = await run("xdotool", ["search", "--onlyvisible", "--pid", String(pid)]));
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
  const windows = [];
  for (const id of ids.split(/\s+/).filter(Boolean)) {
    try {
      const { stdout } = await run("xdotool", ["getwindowgeometry", "--shell", id]);
      const value = (key) => Number(new RegExp(`^${key}=(\\d+)$`, "m").exec(stdout)?.[1]);
      windows.push({ id, width: value("WIDTH"), height: value("HEIGHT") });
    } catch {
      // gone meanwhile
    }
  }
  return windows;
}

/**
 * How many colours a screenshot of the window holds: a window whose page has
 * not painted is one flat colour; a rendered page has text and images.
 */
export async function screenshotColours(windowId) {
  try {
    const { stdout } = await run("sh", ["-c", 'import -window "$0" png:- | convert png:- -format "%k" info:', windowId]);
    return Number(stdout.trim()) || 0;
  } catch {
    return 0; // the window went away while it was captured
  }
}

export const isSplash = (w) => w.width === 860 && w.height === 540;
export const isMain = (w) => w.width === 1280 && w.height === 820;

/** Polls `probe` until it answers truthy; answers that value. */
export async function waitFor(probe, { timeout = 15000, interval = 100, what = "the condition" } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

// --- The tray, through the indicator's menu on the session bus ------------

async function gdbus(...args) {
  const { stdout } = await run("gdbus", ["call", "--session", ...args]);
  return stdout;
}

async function busNameOf(pid) {
  const names = await gdbus(
    "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
    "--method", "org.freedesktop.DBus.ListNames");
  for (const name of names.match(/:\d+\.\d+/g) ?? []) {
    try {
      const owner = await gdbus(
        "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
        "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name);
      if (owner.includes(`uint32 ${pid},`)) return name;
    } catch {
      // the name left meanwhile
    }
  }
  return null;
}

const ITEM_PATH = "/org/ayatana/NotificationItem/ombrelin_offline";

/** The program's tray: its title and menu items as the desktop sees them. */
export async function tray(pid) {
  const name = await waitFor(() => busNameOf(pid), { what: "the program on the session bus" });
  const title = await waitFor(async () => {
    try {
      const answer = await gdbus("--dest", name, "--object-path", ITEM_PATH,
        "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Title");
      return /<'(.*)'>/.exec(answer)?.[1];
    } catch {
      return null;
    }
  }, { what: "the tray icon" });
  const layout = await gdbus("--dest", name, "--object-path", `${ITEM_PATH}/Menu`,
    "--method", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]");
  const items = [...layout.matchAll(/\((\d+), \{'label': <'([^']*)'>/g)].map((m) => ({ id: m[1], label: m[2] }));
  return {
    title,
    labels: items.map((item) => item.label),
    /** Clicks the menu item with this label. */
    async click(label) {
      const item = items.find((candidate) => candidate.label === label);
      if (!item) throw new Error(`no tray item ${label}`);
      await gdbus("--dest", name, "--object-path", `${ITEM_PATH}/Menu`,
        "--method", "com.canonical.dbusmenu.Event", "--", item.id, "clicked", "<int32 0>", "0");
    },
  };
}

// --- WebDriver -------------------------------------------------------------

function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.on("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

/**
 * Starts WebKitWebDriver in `home`'s environment and opens a session on the
 * program's main window. `close()` ends both.
 */
export async function openSession(home) {
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: home.env,
    stdio: "ignore",
  });
  await waitFor(async () => {
    try {
      return (await fetch(`http://127.0.0.1:${port}/status`)).ok;
    } catch {
      return false;
    }
  }, { what: "WebKitWebDriver" });
  const browser = await remote({
    hostname: "127.0.0.1",
    port,
    path: "/",
    logLevel: "silent",
    connectionRetryCount: 0,
    capabilities: { "webkitgtk:browserOptions": { binary: PROGRAM, args: ["--automation"] } },
  });
  return {
    browser,
    /** The program the driver started. */
    async pid() {
      const { stdout } = await run("pgrep", ["-P", String(driver.pid)]);
      return Number(stdout.trim().split(/\s+/)[0]);
    },
    /** Runs window.__shell.invoke in the page: {ok} or {err}. */
    invoke: (command, args = {}) =>
      browser.executeAsync(
        (command, args, done) => {
          window.__shell.invoke(command, args).then(
            (ok) => done({ ok }),
            (err) => done({ err }),
          );
        },
        command,
        args,
      ),
    async close() {
      const program = await this.pid().catch(() => null);
      // The window may already be gone when the session ends, and the driver
      // may not answer at all then.
      await Promise.race([browser.deleteSession().catch(() => {}), sleep(5000)]);
      driver.kill("SIGKILL");
      if (program) {
        try {
          process.kill(program, "SIGKILL");
        } catch {
          // already ended with the session
        }
      }
    },
  };
}
