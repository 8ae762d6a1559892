// One owner of the data folder: the desktop program and the headless driver
// never have it open at once, whichever starts first; a second launch of the
// desktop program still only shows the running one.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { afterEach, describe, test } from "node:test";
import { exitWithin, freshHome, launch, PROGRAM, stop, waitFor } from "../support/harness.js";

const DRIVER = join(dirname(PROGRAM), "ombrelinctl");

function inUse(folder, holder, pid) {
  return (
    `error while running Ombrelin Zorivar: The data folder ${folder} is already in use by ${holder} ` +
    `(process ${pid}). Only one program can use it at a time; close the other one first.`
  );
}

/**
 * The headless driver on `folder`, kept running: `request(line)` resolves
 * with its next answer line, `end()` closes its input and resolves with the
 * exit.
 */
function startDriver(folder, env) {
  const child = spawn(DRIVER, ["--data-dir", folder], { env, stdio: ["pipe", "pipe", "pipe"] });
  let out = "";
  let stderr = "";
  const waiting = [];
  const deliver = () => {
    for (let end = out.indexOf("\n"); waiting.length && end >= 0; end = out.indexOf("\n")) {
      const line = out.slice(0, end);
      out = out.slice(end + 1);
      if (!line.startsWith('{"event":')) waiting.shift()(line);
    }
  };
  child.stdout.on("data", (chunk) => {
    out += chunk;
    deliver();
  });
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((done) => child.on("exit", (code, signal) => done({ code, signal, stderr, stdout: out })));
  return {
    child,
    pid: child.pid,
    exited,
    request(line) {
      return new Promise((resolve) => {
        waiting.push(resolve);
        child.stdin.write(`${line}\n`);
        deliver();
      });
    },
    end() {
      child.stdin.end();
      return exitWithin({ exited }, 15000);
    },
  };
}

const APP_STATUS = JSON.stringify({ cmd: "app_status", args: {} });

describe("one owner of the data folder", () => {
  const cleanups = [];
  afterEach(() => {
    while (cleanups.length) cleanups.pop()();
  });

  function home() {
    const h = freshHome();
    cleanups.push(() => h.remove());
    return h;
  }

  test("a running desktop program keeps the driver out, and a second launch only shows it", async () => {
    const h = home();
    const program = launch(h, ["--minimized"]);
    cleanups.push(() => stop(program));
    const lockFile = join(h.dataDir, "instance.lock");
    await waitFor(() => existsSync(lockFile) && readFileSync(lockFile, "utf8") === `ombrelin-offline ${program.pid}\n`, {
      what: "the program to own the data folder",
    });

    const driver = startDriver(h.dataDir, h.env);
    cleanups.push(() => driver.child.kill("SIGKILL"));
    const refused = await driver.end();
    assert.notEqual(refused.code, 0);
    assert.equal(refused.stdout, "");
    assert.equal(refused.stderr, `${inUse(h.dataDir, "ombrelin-offline", program.pid)}\n`);

    const second = await exitWithin(launch(h), 10000);
    assert.equal(second.code, 0, second.stderr);

    program.child.kill("SIGTERM");
    assert.equal((await exitWithin(program, 10000)).code, 0);
  });

  test("a running driver keeps the desktop program out", async () => {
    const h = home();
    const driver = startDriver(h.dataDir, h.env);
    cleanups.push(() => driver.child.kill("SIGKILL"));
    assert.match(await driver.request(APP_STATUS), /^\{"ok":/);

    const program = launch(h);
    cleanups.push(() => stop(program));
    const exit = await exitWithin(program, 10000);
    assert.notEqual(exit.code, 0);
    assert.equal(exit.stderr, `${inUse(h.dataDir, "ombrelinctl", driver.pid)}\n`);

    // The driver carries on, and ends as usual.
    assert.match(await driver.request(APP_STATUS), /^\{"ok":/);
    assert.equal((await driver.end()).code, 0);
  });
});
