// The page channel as the main window's page sees it, through WebKitWebDriver.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { execFile } from "node:child_process";
import { freshHome, isMain, isSplash, openSession, sleep, visibleWindows, waitFor } from "../support/harness.js";

const run = promisify(execFile);

describe("page channel", () => {
  let home;
  let session;

  before(async () => {
    home = freshHome();
    session = await openSession(home);
  });

  after(async () => {
    await session?.close();
    home?.remove();
  });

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
    // Task commands read their arguments on a worker; sync ones on the main
    // loop. Sent together, every promise still settles with its own answer.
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

  test("the version comes from the program", async () => {
    const version = await session.browser.executeAsync((done) => {
      window.__shell.app.getVersion().then(done, (e) => done(`failed: ${e}`));
    });
    assert.equal(version, "1.0.0");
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
      window.location.href = "http://127.0.0.1:9/elsewhere";
    });
    await sleep(500);
    assert.equal(await session.browser.getUrl(), "app://localhost/index.html");
    assert.equal((await session.invoke("app_status", {})).ok.setupComplete, false);
  });

  test("window events reach the page's listeners until they unlisten", async () => {
    const pid = await session.pid();
    const main = await waitFor(async () => (await visibleWindows(pid)).find(isMain), {
      what: "the main window",
    });
    await session.browser.execute(() => {
      window.__sizes = [];
      window.__stopSizes = window.__shell.window.onResized((size) => window.__sizes.push(size));
    });
    await run("xdotool", ["windowsize", main.id, "1000", "700"]);
    const sizes = await waitFor(
      () => session.browser.execute(() => (window.__sizes.length ? window.__sizes : null)),
      { what: "a resize event" },
    );
    assert.deepEqual(sizes.at(-1), { width: 1000, height: 700 });

    await session.browser.execute(() => window.__stopSizes());
    await run("xdotool", ["windowsize", main.id, "1100", "720"]);
    await sleep(500);
    assert.equal(await session.browser.execute(() => window.__sizes.length), sizes.length);
  });

  test("autostart writes and removes the session entry that starts the program minimised", async () => {
    const call = (op) =>
      session.browser.executeAsync((op, done) => {
        window.__shell.autostart[op]().then((ok) => done({ ok }), (err) => done({ err }));
      }, op);
    const entry = join(home.config, "autostart", "app.ombrelin.zorivar.desktop");
    assert.deepEqual(await call("isEnabled"), { ok: false });
    assert.deepEqual(await call("enable"), { ok: null });
    assert.deepEqual(await call("isEnabled"), { ok: true });
    const text = readFileSync(entry, "utf8");
    assert.match(text, /^Exec=\/.*ombrelin-offline --minimized$/m);
    assert.deepEqual(await call("disable"), { ok: null });
    assert.deepEqual(await call("isEnabled"), { ok: false });
  });

  test("closing the main window from its title bar hides it and the program lives on", async () => {
    const pid = await session.pid();
    // The main window is the one left once the splash is gone (an earlier
    // test resized it).
    const shown = async () => (await visibleWindows(pid)).filter((w) => !isSplash(w));
    const [main] = await waitFor(async () => {
      const windows = await shown();
      return windows.length === 1 ? windows : null;
    }, { what: "the main window" });
    // A real click on the page's "Close window" button, the title bar's last.
    assert.equal(
      await session.browser.execute(() => document.querySelector(".window-controls button:last-child").title),
      "Close window",
    );
    await run("xdotool", ["mousemove", "--window", main.id, String(main.width - 23), "18", "click", "1"]);
    await waitFor(async () => (await shown()).length === 0, { what: "the main window to hide" });
    process.kill(pid, 0); // still running
    assert.equal((await session.invoke("app_status", {})).ok.setupComplete, false);
  });
});
