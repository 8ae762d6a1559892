// Restarting the program from its page, as after an installed update.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import {
  freshHome,
  groupMembers,
  isMain,
  openSession,
  showMainWindow,
  sleep,
  visibleWindows,
  waitFor,
} from "../support/harness.js";

const commandLine = (pid) => readFileSync(`/proc/${pid}/cmdline`, "utf8");
const webProcessesOf = (pgid, pid) =>
  groupMembers(pgid)
    .filter((p) => p.ppid === pid && p.comm.startsWith("WebKit"))
    .map((p) => p.pid);

describe("relaunch", () => {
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

  test("relaunch starts the program again in its place, with the same arguments", async () => {
    const pid = await session.pid();
    const pgid = session.pgid;
    await waitFor(async () => (await session.invoke("startup_status", {})).ok?.finished, { what: "start-up" });
    const before = { args: commandLine(pid), helpers: webProcessesOf(pgid, pid) };
    assert.ok(before.helpers.length >= 2, "the web engine's processes run");

    // The answer may not make it back before the page goes away.
    await Promise.race([session.request("process", "relaunch").catch(() => {}), sleep(5000)]);

    // The same process (exec keeps it) runs the program anew: its helper
    // processes are all new, and its windows come back.
    await waitFor(() => {
      const helpers = webProcessesOf(pgid, pid);
      return helpers.length >= 2 && helpers.every((helper) => !before.helpers.includes(helper)) ? helpers : null;
    }, { timeout: 20000, what: "the program to start again" });
    assert.equal(commandLine(pid), before.args);
    await waitFor(async () => (await visibleWindows(pid)).some(isMain), { timeout: 30000, what: "the main window" });
    // It holds the single-instance lock again: a second launch defers to it.
    await showMainWindow(home);
  });
});
