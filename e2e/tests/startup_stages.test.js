// How soon the program's windows show as a person starts it: the splash at
// once, the main window after the start-up stages, each page rendered, and
// the tray's quit.
// e2e: runs alone (it times the windows, which a busy machine would delay).

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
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

describe("start-up stages", () => {
  const { start, home } = programsPerTest();

  test("the splash shows at once, the main window after the stages and before the splash goes, and the tray's quit ends with code 0", async () => {
    const h = home();
    const program = start(h);

    // Watch the windows from the start: when each appears and goes.
    const seen = { splash: null, main: null, splashGone: null };
    // Times at which, after the splash first showed, neither window showed its page.
    const nothingShown = [];
    let splashColours = 0;
    // One web process per window while both exist.
    const webProcesses = () => groupMembers(program.pid).filter((p) => p.comm.startsWith("WebKitWebProces"));
    let mostWebProcesses = 0;
    const shown = shownWindows();
    for (;;) {
      mostWebProcesses = Math.max(mostWebProcesses, webProcesses().length);
      const elapsed = Date.now() - program.startedAt;
      const windows = await shown(program.pid);
      if (windows === null) {
        await sleep(10);
        continue;
      }
      if (seen.splash === null && windows.some(isSplash)) seen.splash = elapsed;
      const splash = windows.find(isSplash);
      if (splash && splashColours < 100) splashColours = await screenshotColours(splash.id);
      if (seen.main === null && windows.some(isMain)) seen.main = elapsed;
      if (seen.main !== null && !windows.some(isSplash)) seen.splashGone ??= elapsed;
      if (seen.splash !== null && !splash) {
        // Once the splash is gone, the main window is there with its page drawn, not an empty frame.
        const main = windows.find(isMain);
        const colours = main ? await screenshotColours(main.id) : 0;
        if (colours < 100) nothingShown.push(`${elapsed} ms (${main ? `main window of ${colours} colours` : "no window"})`);
      }
      if (seen.splashGone !== null || elapsed > 20000) break;
      await sleep(10);
    }
    assert.ok(seen.splash !== null && seen.splash < 5000, `splash seen at ${seen.splash} ms`);
    // By the stage rule (no sooner than 6.5 s), and by the stages rather than
    // the 25 s timer; how soon past 6.5 s depends on how busy the PC is.
    assert.ok(seen.main >= 6400 && seen.main < 24000, `main window seen at ${seen.main} ms`);
    assert.ok(seen.splashGone !== null, "the splash is gone once the main window shows");
    // The main window shows, then the splash closes: never a moment with an empty screen.
    assert.deepEqual(nothingShown, [], `nothing on screen at ${nothingShown.join(", ")}`);
    // Gone for good: the splash's web process ends with it.
    assert.equal(mostWebProcesses, 2, "the splash and the main window each had a web process");
    await waitFor(() => webProcesses().length === 1, { what: "the splash's web process to end" });
    assert.equal((await visibleWindows(program.pid)).filter(isSplash).length, 0);
    // Screenshots show the pages themselves, not just the windows' colour.
    assert.ok(splashColours >= 100, `the splash page rendered (${splashColours} colours)`);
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
});
