// How soon the program's windows show as a person starts it: the splash at
// once, the main window after the start-up stages, each page rendered, and
// the tray's quit.
// e2e: runs alone (it times the windows, which a busy machine would delay).

import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { promisify } from "node:util";
import { describe, test } from "node:test";
import {
  exitWithin,
  groupMembers,
  isMain,
  isSplash,
  programsPerTest,
  screenshotColours,
  sleep,
  tray,
  visibleWindows,
  waitFor,
} from "../support/harness.js";
import { watchFrames } from "../support/frames.js";

const run = promisify(execFile);

/**
 * The program's mapped windows as [{id, role}], quickly: one xdotool call,
 * the roles (which never change) asked once per window. Fast enough to see
 * a short moment between one window going and the next showing. Null when
 * a window went while it looked (an X error from xdotool or xprop): such a
 * look says nothing of what was on screen.
 */
function shownWindows() {
  const roles = new Map();
  return async (pid) => {
    let ids;
    try {
      ({ stdout: ids } = await run("xdotool", ["search", "--onlyvisible", "--pid", String(pid)]));
    } catch (error) {
      // Finding nothing ends xdotool with 1 and no message.
      return error.stderr?.trim() ? null : [];
    }
    const windows = [];
    for (const id of ids.split(/\s+/).filter(Boolean)) {
      if (!roles.has(id)) {
        try {
          const role = /= "(.*)"/.exec((await run("xprop", ["-id", id, "WM_WINDOW_ROLE"])).stdout)?.[1];
          if (role) roles.set(id, role);
        } catch {
          return null; // gone meanwhile
        }
      }
      windows.push({ id, role: roles.get(id) ?? null });
    }
    return windows;
  };
}

/**
 * Watches a start from its first moment until the splash has gone and the
 * main window shows its page: when each window shows and goes (by
 * xdotool), the most web processes at once, and what the screen showed
 * frame by frame (frames.js) from the splash's first frame on.
 */
async function watchStart(program) {
  const seen = { splash: null, main: null, splashGone: null, mostWebProcesses: 0 };
  const look = watchFrames(program.pid);
  // One web process per window while both exist.
  const webProcesses = () => groupMembers(program.pid).filter((p) => p.comm.startsWith("WebKitWebProces"));
  const shown = shownWindows();
  try {
    for (;;) {
      seen.mostWebProcesses = Math.max(seen.mostWebProcesses, webProcesses().length);
      const elapsed = Date.now() - program.startedAt;
      const windows = await shown(program.pid);
      if (windows === null) {
        await sleep(10);
        continue;
      }
      if (seen.splash === null && windows.some(isSplash)) seen.splash = elapsed;
      if (seen.main === null && windows.some(isMain)) seen.main = elapsed;
      if (seen.main !== null && !windows.some(isSplash)) seen.splashGone ??= elapsed;
      if (seen.splashGone !== null || elapsed > 20000) break;
      await sleep(10);
    }
    // The hand-over ends once the main window alone shows its page.
    if (seen.splashGone !== null) {
      await waitFor(() => look.frames.some((frame) => frame.windows.length === 1 && isMain(frame.windows[0]) && frame.windows[0].colours >= PAGE_COLOURS), {
        what: "the main window's page on screen",
      });
    }
  } finally {
    seen.frames = await look.stop();
  }
  return { ...seen, ...whatWasSeen(seen.frames) };
}

// The colour of the splash's slate, its page's background.
const SLATE = "#2a2f3a";
// A rendered page: text, pictures and shadows.
const PAGE_COLOURS = 100;

/** A frame's windows in short, for a failure's message. */
const frameText = (frame) =>
  `${frame.ms} ms: ${frame.windows.map((w) => `${w.role} ${w.width}x${w.height} ${w.colours} colours${w.colour ? ` (${w.colour})` : ""}`).join(", ") || "no window"}`;

/**
 * What the frames showed: the splash's frames that held only its slate (an
 * empty rectangle where its name and status belong), the most colours in the
 * right column of its page (only the page draws there), and from the
 * splash's first frame to the main window's page the frames with no window
 * or with the main window one flat colour.
 */
function whatWasSeen(frames) {
  const first = frames.findIndex((frame) => frame.windows.some(isSplash));
  const after = first < 0 ? [] : frames.slice(first);
  const splashFrames = after.filter((frame) => frame.windows.some(isSplash));
  const splashOf = (frame) => frame.windows.find(isSplash);
  const mainOf = (frame) => frame.windows.find(isMain);
  const ready = after.findIndex((frame) => frame.windows.length === 1 && mainOf(frame)?.colours >= PAGE_COLOURS);
  const handOver = ready < 0 ? after : after.slice(0, ready);
  return {
    splashFrames: splashFrames.length,
    slateFrames: splashFrames.filter((frame) => splashOf(frame).colour === SLATE).map(frameText),
    splashPageColours: Math.max(0, ...splashFrames.map((frame) => splashOf(frame).rightColours)),
    blankFrames: handOver.filter((frame) => frame.windows.length === 0 || mainOf(frame)?.colours === 1).map(frameText),
  };
}

/** An X server of `size` with its own window manager, for one test; `end()` stops both. */
async function smallScreen(size) {
  const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", `${size.join("x")}x24`, "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const display = await new Promise((done, fail) => {
    let text = "";
    server.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) done(`:${text.trim()}`);
    });
    server.on("exit", () => fail(new Error("Xvfb ended before it named its display")));
  });
  const env = { ...process.env, DISPLAY: display };
  const wm = spawn("openbox", ["--sm-disable"], { env, stdio: "ignore" });
  await waitFor(async () => {
    try {
      return (await run("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { env })).stdout.includes("window id");
    } catch {
      return false;
    }
  }, { what: "openbox on the small screen" });
  return {
    display,
    end: () => {
      wm.kill();
      server.kill();
    },
  };
}

describe("start-up stages", () => {
  const { start, home } = programsPerTest();

  test("the splash shows at once, the main window after the stages and before the splash goes, and the tray's quit ends with code 0", async () => {
    const h = home();
    const program = start(h);
    const seen = await watchStart(program);
    assert.ok(seen.splash !== null && seen.splash < 5000, `splash seen at ${seen.splash} ms`);
    // Its name and status from its first frame on, never an empty rectangle while its page loads.
    assert.ok(seen.splashFrames > 0, "the splash's frames were seen");
    assert.deepEqual(seen.slateFrames, [], "the splash showed only its slate");
    // By the stage rule (no sooner than 6.5 s), and by the stages rather than
    // the 25 s timer; how soon past 6.5 s depends on how busy the PC is.
    assert.ok(seen.main >= 6400 && seen.main < 24000, `main window seen at ${seen.main} ms`);
    assert.ok(seen.splashGone !== null, "the splash is gone once the main window shows");
    // The main window shows, then the splash closes: never a moment with an empty screen.
    assert.deepEqual(seen.blankFrames, [], "nothing on screen, or the main window blank");
    const webProcesses = () => groupMembers(program.pid).filter((p) => p.comm.startsWith("WebKitWebProces"));
    // Gone for good: the splash's web process ends with it.
    assert.equal(seen.mostWebProcesses, 2, "the splash and the main window each had a web process");
    await waitFor(() => webProcesses().length === 1, { what: "the splash's web process to end" });
    assert.equal((await visibleWindows(program.pid)).filter(isSplash).length, 0);
    // Screenshots show the pages themselves, not just the windows' colour.
    assert.ok(seen.splashPageColours >= PAGE_COLOURS, `the splash page rendered (${seen.splashPageColours} colours in its right column)`);
    const main = (await visibleWindows(program.pid)).find(isMain);
    assert.ok(main, "the main window is still shown");
    await waitFor(async () => {
      const colours = await screenshotColours(main.id);
      return colours >= 100 ? colours : null;
    }, { timeout: 5000, what: "the main page to render" });

    const icon = await tray(program.pid);
    assert.equal(icon.title, "Ombrelin Zorivar - fingerprint attendance is running");
    assert.deepEqual(icon.labels, ["Open Ombrelin", "Quit (stops fingerprint attendance)"]);
    await icon.click("Quit (stops fingerprint attendance)");
    const exit = await exitWithin(program, 10000);
    assert.equal(exit.code, 0, exit.stderr);
  });

  // What the start on the small screen showed, for the hand-over's case after it.
  let smallStart = null;

  test("on a 1024 × 768 screen the splash shows its content at once and the main window fits the screen", async () => {
    const screen = await smallScreen([1024, 768]);
    const display = process.env.DISPLAY;
    try {
      // xdotool and the frames look at the small screen too.
      process.env.DISPLAY = screen.display;
      const h = home();
      const program = start(h);
      const seen = await watchStart(program);
      smallStart = seen;
      assert.ok(seen.splashFrames > 0, "the splash's frames were seen");
      assert.deepEqual(seen.slateFrames, [], "the splash showed only its slate");
      assert.ok(seen.splashGone !== null, "the splash is gone once the main window shows");
      const { width, height } = (await visibleWindows(program.pid)).find(isMain);
      assert.ok(width <= 1024 && height <= 768, `the main window fits the screen (${width} × ${height})`);
    } finally {
      process.env.DISPLAY = display;
      screen.end();
    }
  });

  // Here the main window fills the screen: focused before its page was on
  // screen, the window manager raised it over the splash, bare.
  test("on a 1024 × 768 screen the hand-over is never blank", () => {
    assert.ok(smallStart, "the start on the small screen was watched");
    assert.deepEqual(smallStart.blankFrames, [], "nothing on screen, or the main window blank");
  });
});
