// The page channel as the main window's page sees it, through WebKitWebDriver.
// One program serves every case; each case brings the window into the state
// it needs, so they do not depend on each other's order.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { execFile } from "node:child_process";
import {
  freshHome,
  isMain,
  isSplash,
  openSession,
  programWindows,
  showMainWindow,
  staysTrue,
  visibleWindows,
  waitFor,
  windowState,
} from "../support/harness.js";

const run = promisify(execFile);

describe("page channel", () => {
  let home;
  let session;
  let pid;

  before(async () => {
    home = freshHome();
    session = await openSession(home);
    pid = await session.pid();
  });

  after(async () => {
    await session?.close();
    home?.remove();
  });

  /**
   * The main window, shown, unmaximised and at its normal size, with the
   * splash (which stays above it while it exists) gone.
   */
  async function normalMainWindow() {
    await waitFor(async () => !(await programWindows(pid, { all: true })).some(isSplash), {
      timeout: 30000,
      what: "the splash to go",
    });
    if (!(await visibleWindows(pid)).some(isMain)) await showMainWindow(home);
    const shown = await waitFor(async () => (await visibleWindows(pid)).find(isMain), { what: "the main window" });
    if ((await session.request("window", "isMaximized")).ok) {
      await session.request("window", "toggleMaximize");
      await waitFor(async () => !(await windowState(shown.id)).maximized, { what: "the window to unmaximise" });
    }
    if (shown.width !== 1280 || shown.height !== 820) {
      await run("xdotool", ["windowsize", shown.id, "1280", "820"]);
    }
    return waitFor(async () => {
      const main = (await visibleWindows(pid)).find(isMain);
      return main?.width === 1280 && main?.height === 820 ? main : null;
    }, { what: "the main window at its normal size" });
  }

  test("commands answer their result or their one plain error text", async () => {
    const status = await session.invoke("app_status", {});
    assert.equal(status.ok.setupComplete, false);
    assert.equal(status.ok.user, null);
    assert.equal(status.ok.version, "1.0.0");

    assert.deepEqual(await session.invoke("Get_member", {}), { err: "Command Get_member not found" });
    const bad = await session.invoke("startup_report", { stage: "LUNCH" });
    assert.match(bad.err, /^invalid args `stage` for command `startup_report`: /);
    assert.deepEqual(await session.invoke("startup_report", { stage: "DATABASE" }), {
      err: "This startup step is reported by the app itself.",
    });
  });

  test("arguments nested past the depth limit are refused with the argument's own text", async () => {
    const answer = await session.browser.executeAsync((done) => {
      let id = "m1";
      for (let i = 0; i < 1000; i++) id = [id];
      window.__shell.invoke("get_member", { id }).then(
        (ok) => done({ ok }),
        (err) => done({ err }),
      );
    });
    assert.deepEqual(answer, { err: "invalid args `id` for command `get_member`: nesting deeper than 64 levels" });
  });

  test("task commands answer from the background, each call with its own answer", async () => {
    // Every command runs on a database thread, tasks and the others alike.
    // Sent together, every promise still settles with its own answer.
    const answers = await session.browser.executeAsync((done) => {
      const calls = [];
      for (let i = 0; i < 6; i++) {
        calls.push(window.__shell.invoke("update_user", { input: i }));
        calls.push(window.__shell.invoke("app_status", {}));
      }
      Promise.allSettled(calls).then((results) =>
        done(results.map((r) => (r.status === "fulfilled" ? { ok: r.value.setupComplete } : { err: r.reason }))),
      );
    });
    assert.equal(answers.length, 12);
    answers.forEach((answer, i) => {
      if (i % 2 === 0) {
        assert.match(answer.err, /^invalid args `input` for command `update_user`: /, `call ${i}`);
      } else {
        assert.deepEqual(answer, { ok: false }, `call ${i}`);
      }
    });
  });

  test("the page reports its stages, so start-up finishes without the safety timer", async () => {
    const progress = await waitFor(async () => {
      const answer = await session.invoke("startup_status", {});
      return answer.ok?.finished ? answer.ok : null;
    }, { timeout: 10000, what: "start-up to finish" });
    assert.deepEqual(progress, { done: 5, total: 5, label: "Ready", finished: true });
  });

  test("desktop operations answer through the one request, unknown ones with a plain text", async () => {
    const cases = [
      [["app", "version"], { ok: "1.0.0" }],
      [["window", "fly"], { err: "Unknown window operation fly." }],
      [["teleport", "now"], { err: "Unknown request teleport." }],
      // This build names no update server: nothing is offered, at once.
      [["updater", "check"], { ok: null }],
      [["updater", "downloadAndInstall"], { err: "There is no update to install. Check for updates first." }],
    ];
    for (const [[kind, op], expected] of cases) {
      assert.deepEqual(await session.request(kind, op), expected, `${kind}.${op}`);
    }
    // Each operation lives on the one request only.
    assert.deepEqual(await session.browser.execute(() => Object.keys(window.__shell).sort()), [
      "invoke",
      "listen",
      "request",
    ]);
  });

  test("the page is held to our own origin and our content-security policy", async () => {
    const ran = await session.browser.execute(() => {
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true;";
      document.head.appendChild(script);
      let evaluated = false;
      try {
        evaluated = eval("true");
      } catch {
        evaluated = false;
      }
      return { inline: window.__inlineRan === true, evaluated };
    });
    assert.deepEqual(ran, { inline: false, evaluated: false });

    await session.browser.execute(() => {
      window.__stillHere = true;
      window.location.href = "http://127.0.0.1:9/elsewhere";
    });
    await staysTrue(
      async () => (await session.browser.execute(() => window.__stillHere === true)) &&
        (await session.browser.getUrl()) === "app://localhost/index.html",
      1000,
      { what: "our page" },
    );
    assert.equal((await session.invoke("app_status", {})).ok.setupComplete, false);
  });

  test("window events reach the page's listeners until they unlisten", async () => {
    const main = await normalMainWindow();
    await session.browser.execute(() => {
      window.__sizes = [];
      window.__allSizes = [];
      window.__stopSizes = window.__shell.listen("shell://window-resized", (size) => window.__sizes.push(size));
      window.__shell.listen("shell://window-resized", (size) => window.__allSizes.push(size));
    });
    await run("xdotool", ["windowsize", main.id, "1000", "700"]);
    const sizes = await waitFor(
      () => session.browser.execute(() => (window.__sizes.length ? window.__sizes : null)),
      { what: "a resize event" },
    );
    assert.deepEqual(sizes.at(-1), { width: 1000, height: 700 });

    await session.browser.execute(() => window.__stopSizes());
    await run("xdotool", ["windowsize", main.id, "1100", "720"]);
    // The listener that stayed sees the second resize; the other one does not.
    await waitFor(
      () => session.browser.execute(() => window.__allSizes.some((s) => s.width === 1100 && s.height === 720)),
      { what: "the second resize event" },
    );
    assert.equal(await session.browser.execute(() => window.__sizes.length), sizes.length);
  });

  test("autostart writes and removes the session entry that starts the program minimised", async () => {
    const entry = join(home.config, "autostart", "app.ombrelin.zorivar.desktop");
    assert.deepEqual(await session.request("autostart", "isEnabled"), { ok: false });
    assert.deepEqual(await session.request("autostart", "enable"), { ok: null });
    assert.deepEqual(await session.request("autostart", "isEnabled"), { ok: true });
    const text = readFileSync(entry, "utf8");
    assert.match(text, /^Exec=\/.*ombrelin-offline --minimized$/m);
    assert.deepEqual(await session.request("autostart", "disable"), { ok: null });
    assert.deepEqual(await session.request("autostart", "isEnabled"), { ok: false });
  });

  test("minimise, maximise and restore act on the real window", async () => {
    const main = await normalMainWindow();

    assert.deepEqual(await session.request("window", "toggleMaximize"), { ok: null });
    await waitFor(async () => (await windowState(main.id)).maximized, { what: "the window manager to maximise it" });
    await waitFor(async () => {
      const w = (await visibleWindows(pid)).find(isMain);
      return w?.width === 1600 && w?.height === 1000 ? w : null;
    }, { what: "the window to fill the screen" });
    assert.deepEqual(await session.request("window", "isMaximized"), { ok: true });

    assert.deepEqual(await session.request("window", "toggleMaximize"), { ok: null });
    await waitFor(async () => {
      const w = (await visibleWindows(pid)).find(isMain);
      return w?.width === 1280 && w?.height === 820 && !(await windowState(main.id)).maximized;
    }, { what: "the window to come back to its size" });
    assert.deepEqual(await session.request("window", "isMaximized"), { ok: false });

    assert.deepEqual(await session.request("window", "minimize"), { ok: null });
    await waitFor(async () => (await windowState(main.id)).hidden, { what: "the window manager to minimise it" });
    assert.ok(!(await visibleWindows(pid)).some(isMain), "a minimised window is not shown");
    await showMainWindow(home);
    await waitFor(async () => !(await windowState(main.id)).hidden && (await visibleWindows(pid)).some(isMain), {
      what: "the window to come back",
    });
  });

  test("pressing on the page and moving the pointer drags the window", async () => {
    const main = await normalMainWindow();
    // A handle of our own at a known place, which starts the drag the way a
    // title bar does.
    await session.browser.execute(() => {
      const handle = document.createElement("div");
      handle.id = "test-drag-handle";
      handle.style.cssText = "position:fixed;left:400px;top:300px;width:200px;height:80px;z-index:2147483647";
      window.__presses = 0;
      handle.addEventListener("mousedown", (event) => {
        window.__presses += 1;
        event.preventDefault();
        window.__shell.request("window", "startDragging").then(() => (window.__dragging = true));
      });
      document.body.appendChild(handle);
    });
    try {
      await run("xdotool", ["mousemove", "--window", main.id, "500", "340", "mousedown", "1"]);
      await waitFor(() => session.browser.execute(() => window.__dragging === true), {
        what: "the drag to start",
      }).catch(async (error) => {
        const presses = await session.browser.execute(() => window.__presses);
        const windows = JSON.stringify(await programWindows(pid, { all: true }));
        const pointer = (await run("xdotool", ["getmouselocation"])).stdout.trim();
        throw new Error(`${error.message} (presses seen by the page: ${presses}; ${windows}; ${pointer})`);
      });
      // Small steps, as a hand moves; the window manager follows each.
      for (let step = 1; step <= 10; step++) {
        await run("xdotool", ["mousemove", String(main.x + 500 + step * 12), String(main.y + 340 + step * 8)]);
      }
      const moved = await waitFor(async () => {
        const w = (await programWindows(pid)).find(isMain);
        return w && w.x === main.x + 120 && w.y === main.y + 80 ? w : null;
      }, { what: `the window to move from ${main.x},${main.y} by 120,80` });
      assert.equal(moved.width, 1280);
    } finally {
      await run("xdotool", ["mouseup", "1"]);
      await session.browser.execute(() => document.getElementById("test-drag-handle")?.remove());
    }
  });

  test("closing the main window from its title bar hides it and the program lives on", async () => {
    const main = await normalMainWindow();
    // A real click on the page's "Close window" button.
    const button = await session.browser.execute(() => {
      const close = [...document.querySelectorAll("button")].find((b) => b.title === "Close window");
      const rect = close?.getBoundingClientRect();
      return rect && { x: Math.round(rect.left + rect.width / 2), y: Math.round(rect.top + rect.height / 2) };
    });
    assert.ok(button, "the page shows a Close window button");
    await run("xdotool", ["mousemove", "--window", main.id, String(button.x), String(button.y), "click", "1"]);
    await waitFor(async () => !(await visibleWindows(pid)).some(isMain), { what: "the main window to hide" });
    process.kill(pid, 0); // still running
    assert.equal((await session.invoke("app_status", {})).ok.setupComplete, false);
  });
});
