// The end-to-end harness: the real program under the X server of the test
// run, each test in fresh data and config folders, driven through Debian's
// WebKitWebDriver or watched from outside (X windows, the tray's D-Bus menu).

import { execFile, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { afterEach } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { remote } from "webdriverio";

const run = promisify(execFile);
const root = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..");

export const PROGRAM = resolve(process.env.OMBRELIN_PROGRAM ?? join(root, "build", "ombrelin-offline"));
/** The build folder of the program under test: its other programs and the screenshots are there. */
export const BUILD_DIR = dirname(PROGRAM);
export const APP_ID = "app.ombrelin.zorivar";
export const TITLE = "Ombrelin Zorivar";

/** The owner every end-to-end gym is set up with. */
export const OWNER = { email: "owner@example.com", password: "Secret-pass-123" };

/** The first-run setup of an end-to-end gym, its gateway on `gatewayPort`. */
export function gymSetup(gatewayPort) {
  return {
    gymName: "Iron Temple Fitness",
    ownerName: "Olu Owner",
    ownerEmail: OWNER.email,
    phone: "+94771234567",
    currency: "LKR",
    branchName: "Main",
    timezone: "Asia/Colombo",
    ownerPassword: OWNER.password,
    gatewayPort,
    packages: [{ name: "Monthly", price: 5000, durationValue: 1, durationUnit: "MONTHS" }],
  };
}

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/**
 * Whether a process whose first thread has ended still has threads running:
 * a killed program's other threads may still be tearing down, with its
 * files (and the data folder's lock) still open.
 */
function threadsLeft(pid) {
  try {
    return readdirSync(`/proc/${pid}/task`).some((tid) => {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
        return stat.slice(stat.lastIndexOf(")") + 2).split(" ")[0] !== "Z";
      } catch {
        return false; // ended meanwhile
      }
    });
  } catch {
    return false;
  }
}

/**
 * The live processes of a process group (zombies excluded once all their
 * threads have ended: they hold no files then, and nobody may be left to
 * reap them).
 */
export function groupMembers(pgid) {
  const members = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, "utf8");
    } catch {
      continue; // ended meanwhile
    }
    // pid (comm) state ppid pgrp ...; comm may hold spaces and parentheses.
    const [state, ppid, pgrp] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    if (Number(pgrp) === pgid && (state !== "Z" || threadsLeft(entry))) {
      members.push({ pid: Number(entry), ppid: Number(ppid), comm: stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")) });
    }
  }
  return members;
}

/**
 * The page processes of the web engine that the program `pid` started, in
 * the process group `pgid` (a page's process can hang or be suspended on
 * its own). The kernel cuts a process's name to 15 characters.
 */
export const webProcesses = (pgid, pid) =>
  groupMembers(pgid)
    .filter((p) => p.ppid === pid && p.comm.startsWith("WebKitWebProces"))
    .map((p) => p.pid);

/**
 * Kills a whole process group (the program and the web engine's helper
 * processes it started) and waits until none of it runs any more, so nothing
 * writes into a test's folders after it.
 */
export async function endGroup(pgid, { timeout = 15000 } = {}) {
  try {
    process.kill(-pgid, "SIGKILL");
  } catch {
    // already gone
  }
  await waitFor(() => groupMembers(pgid).length === 0, { timeout, what: `process group ${pgid} to end` });
}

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
      // Prints go straight to this PDF file, without a dialog (see print.js).
      OMBRELIN_AUTOMATION_PRINT_PATH: join(base, "printout.pdf"),
    },
    // Only once every process that could write here has ended (endGroup).
    remove: () => rmSync(base, { recursive: true, force: true }),
  };
}

/**
 * Starts the program in a process group of its own (which its web processes
 * join); `exited` resolves with {code, signal, stderr}.
 */
export function launch(home, args = []) {
  const child = spawn(PROGRAM, args, { env: home.env, stdio: ["ignore", "ignore", "pipe"], detached: true });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((done) => child.on("exit", (code, signal) => done({ code, signal, stderr })));
  return { child, pid: child.pid, exited, startedAt: Date.now() };
}

/**
 * Programs and data folders of a file's tests: each test's are ended after
 * it, last-in first-out, so a program (and its web processes) ends before
 * its folders go.
 */
export function programsPerTest() {
  const cleanups = [];
  afterEach(async () => {
    while (cleanups.length) await cleanups.pop()();
  });
  return {
    start(home, args) {
      const program = launch(home, args);
      cleanups.push(() => stop(program));
      return program;
    },
    home() {
      const h = freshHome();
      cleanups.push(() => h.remove());
      return h;
    },
  };
}

/**
 * How long a test waits for what must happen before calling it hung. Every
 * limit a test gives is raised to it: a loaded machine makes a test slower,
 * never red.
 */
export const HANG_GUARD_MS = 10 * 60 * 1000;

/** Resolves with the exit, or rejects once `ms` (at least the hang guard) have passed. */
export async function exitWithin(program, ms) {
  const limit = Math.max(ms, HANG_GUARD_MS);
  let timer;
  const timeout = new Promise((_, fail) => {
    timer = setTimeout(() => fail(new Error(`the program did not exit within ${limit} ms`)), limit);
  });
  try {
    return await Promise.race([program.exited, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

/** Ends the program and every process it started. */
export async function stop(program) {
  await endGroup(program.pid);
}

/**
 * The program's windows: [{id, role, x, y, width, height}], the role being
 * the window's label ("main", "splash"). Only mapped ones unless `all`.
 */
export async function programWindows(pid, { all = false } = {}) {
  let ids;
  try {
    ({ stdout: ids } = await run("xdotool", ["search", ...(all ? [] : ["--onlyvisible"]), "--pid", String(pid)]));
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
  const windows = [];
  for (const id of ids.split(/\s+/).filter(Boolean)) {
    try {
      const { stdout } = await run("xdotool", ["getwindowgeometry", "--shell", id]);
      const value = (key) => Number(new RegExp(`^${key}=(-?\\d+)$`, "m").exec(stdout)?.[1]);
      const { stdout: role } = await run("xprop", ["-id", id, "WM_WINDOW_ROLE"]);
      windows.push({
        id,
        role: /= "(.*)"/.exec(role)?.[1] ?? null,
        x: value("X"),
        y: value("Y"),
        width: value("WIDTH"),
        height: value("HEIGHT"),
      });
    } catch {
      // gone meanwhile
    }
  }
  return windows;
}

/** The program's mapped windows. */
export const visibleWindows = (pid) => programWindows(pid);

/** What the window manager says of a window: {maximized, hidden}. */
export async function windowState(id) {
  const { stdout } = await run("xprop", ["-id", id, "_NET_WM_STATE", "WM_STATE"]);
  return {
    maximized: stdout.includes("_NET_WM_STATE_MAXIMIZED_VERT") && stdout.includes("_NET_WM_STATE_MAXIMIZED_HORZ"),
    hidden: stdout.includes("_NET_WM_STATE_HIDDEN") || /window state: Iconic/.test(stdout),
  };
}

/**
 * How many colours a screenshot of the window holds: a window whose page has
 * not painted is one flat colour; a rendered page has text and images.
 * `rightPart`, a share such as "45%", looks only at that much of its right side.
 */
export async function screenshotColours(windowId, { rightPart = "100%" } = {}) {
  try {
    const { stdout } = await run("sh", [
      "-c",
      'import -window "$0" png:- | convert png:- -gravity East -crop "$1"x100%+0+0 +repage -format "%k" info:',
      windowId,
      rightPart,
    ]);
    return Number(stdout.trim()) || 0;
  } catch {
    return 0; // the window went away while it was captured
  }
}

export const isSplash = (w) => w.role === "splash";
export const isMain = (w) => w.role === "main";

/**
 * Polls `probe` until it answers truthy; answers that value. `timeout` is a
 * hang guard only, never shorter than HANG_GUARD_MS.
 */
export async function waitFor(probe, { timeout = HANG_GUARD_MS, interval = 100, what = "the condition" } = {}) {
  const deadline = Date.now() + Math.max(timeout, HANG_GUARD_MS);
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

/**
 * Checks that `probe` stays truthy for `ms`, failing as soon as it does not:
 * for what must not happen (a window appearing, a refused navigation).
 */
export async function staysTrue(probe, ms, { interval = 100, what = "the condition" } = {}) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (!(await probe())) throw new Error(`${what} no longer holds`);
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

/** A TCP port on the loopback that nothing listens on just now. */
export function freePort() {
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
 * program's main window; `close()` ends both. Unless told otherwise, this PC
 * has already seen the guided tour, so it does not cover the workspace.
 */
export async function openSession(home, { guideSeen = true } = {}) {
  const port = await freePort();
  // Its own process group, which the program it starts and that program's
  // web processes join: close() ends them all.
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: home.env,
    stdio: "ignore",
    detached: true,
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
    // Only against a hang: a loaded machine answers late, never wrongly.
    connectionRetryTimeout: HANG_GUARD_MS,
    waitforTimeout: HANG_GUARD_MS,
    capabilities: { "webkitgtk:browserOptions": { binary: PROGRAM, args: ["--automation"] } },
  });
  if (guideSeen) await browser.execute(() => localStorage.setItem("ombrelin.local.guide", "done"));
  return {
    browser,
    home,
    /** The process group of the driver, the program and its helpers. */
    pgid: driver.pid,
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
    /** Runs window.__shell.request in the page: {ok} or {err}. */
    request: (kind, op, args = {}) =>
      browser.executeAsync(
        (kind, op, args, done) => {
          window.__shell.request(kind, op, args).then(
            (ok) => done({ ok }),
            (err) => done({ err }),
          );
        },
        kind,
        op,
        args,
      ),
    async close() {
      // The window may already be gone when the session ends, and the driver
      // may not answer at all then.
      // The limit's timer is cleared once the session ends, or it would keep
      // node waiting after the last test.
      let limit;
      const timeout = new Promise((done) => (limit = setTimeout(done, 5000)));
      try {
        await Promise.race([browser.deleteSession().catch(() => {}), timeout]);
      } finally {
        clearTimeout(limit);
      }
      await endGroup(driver.pid);
    },
  };
}

/**
 * Loads the page afresh and waits until the signed-in workspace is there and
 * shown: right after a reload the page counts as hidden for a moment and
 * draws nothing, so a figure taken then counts that moment too.
 */
export async function refreshToShownWorkspace(session, { timeout = 15000 } = {}) {
  await session.browser.refresh();
  await waitFor(
    () =>
      session.browser.execute(
        () => document.querySelector("nav.nav-section") !== null && document.visibilityState === "visible",
      ),
    { timeout, what: "the workspace, shown" },
  );
}

/**
 * Brings the running program's main window to the front the way a person
 * would: by starting the program a second time.
 */
export async function showMainWindow(home) {
  const second = launch(home);
  const exit = await exitWithin(second, 15000);
  if (exit.code !== 0) throw new Error(`the second launch failed: ${exit.stderr}`);
}
