// The program as a person starts it: windows on the X server, the tray menu
// on the session bus, the exit code and the error line. How soon the windows
// show is timed in startup_stages.test.js, which runs alone.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";
import { promisify } from "node:util";
import {
  exitWithin,
  isMain,
  launch,
  programsPerTest,
  staysTrue,
  tray,
  visibleWindows,
  waitFor,
} from "../support/harness.js";

const run = promisify(execFile);

describe("start-up, tray and single instance", () => {
  const { start, home } = programsPerTest();

  test("a minimised start shows nothing, not even at 25 s; a second launch shows the main window", async () => {
    const h = home();
    const program = start(h, ["--minimized"]);
    const nothingShown = async () => (await visibleWindows(program.pid)).length === 0;
    await waitFor(() => existsSync(join(h.dataDir, "ombrelin-offline.db")), { what: "the database to be opened" });
    // Past the stage rule (6.5 s) and the safety timer (25 s).
    await staysTrue(nothingShown, 26000 - (Date.now() - program.startedAt), { what: "no window shown" });

    // Any arguments, even --minimized: the running one shows its window.
    const second = launch(h, ["--minimized"]);
    const secondExit = await exitWithin(second, 10000);
    assert.equal(secondExit.code, 0, secondExit.stderr);
    await waitFor(async () => (await visibleWindows(program.pid)).some(isMain), { what: "the main window" });

    const icon = await tray(program.pid);
    await icon.click("Quit (stops fingerprint attendance)");
    assert.equal((await exitWithin(program, 10000)).code, 0);
  });

  test("the tray's open item brings the main window back", async () => {
    const h = home();
    const program = start(h, ["--minimized"]);
    const icon = await tray(program.pid);
    assert.deepEqual(await visibleWindows(program.pid), []);
    await icon.click("Open Ombrelin");
    await waitFor(async () => (await visibleWindows(program.pid)).some(isMain), { what: "the main window" });
    await icon.click("Quit (stops fingerprint attendance)");
    assert.equal((await exitWithin(program, 10000)).code, 0);
  });

  const failures = [
    {
      name: "a folder in place of the database file",
      prepare: (h) => mkdirSync(join(h.dataDir, "ombrelin-offline.db"), { recursive: true }),
      detail: /^Database error: /,
    },
    {
      name: "a database of a newer schema",
      prepare: async (h) => {
        mkdirSync(h.dataDir, { recursive: true });
        await run("sqlite3", [join(h.dataDir, "ombrelin-offline.db"), "PRAGMA user_version = 99;"]);
      },
      detail: /newer version of Ombrelin Zorivar/,
    },
  ];
  for (const failure of failures) {
    test(`start-up fails with one error line: ${failure.name}`, async () => {
      const h = home();
      await failure.prepare(h);
      const exit = await exitWithin(start(h), 20000);
      assert.notEqual(exit.code, 0);
      const lines = exit.stderr.split("\n").filter((line) => line.startsWith("error while running"));
      assert.equal(lines.length, 1, exit.stderr);
      assert.ok(lines[0].startsWith("error while running Ombrelin Zorivar: "), lines[0]);
      assert.match(lines[0].slice("error while running Ombrelin Zorivar: ".length), failure.detail);
    });
  }
});
