// The window keeps answering whatever the back end does: commands run away
// from the window's thread, and events reach the page in order however many
// come at once.
// e2e: runs alone (the database's busy wait and the burst need a quiet machine).

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { freePort, freshHome, gymSetup, openSession, OWNER, waitFor } from "../support/harness.js";
import { localDay, terminal } from "../support/terminal.js";

/**
 * Another connection that holds the database's write lock until `release()`:
 * whatever wants to write waits for it (up to the busy time-out).
 */
async function holdWriteLock(file) {
  const sqlite = spawn("sqlite3", [file], { stdio: ["pipe", "pipe", "inherit"] });
  let output = "";
  sqlite.stdout.on("data", (chunk) => (output += chunk));
  sqlite.stdin.write("BEGIN EXCLUSIVE;\nSELECT 'locked';\n");
  await waitFor(() => output.includes("locked"), { what: "the write lock" });
  const ended = new Promise((done) => sqlite.on("exit", done));
  return {
    async release() {
      sqlite.stdin.end("ROLLBACK;\n");
      await ended;
    },
  };
}

describe("a responsive window", () => {
  let home;
  let session;
  let port;

  const invokeOk = async (command, args = {}) => {
    const answer = await session.invoke(command, args);
    assert.ok(!("err" in answer), `${command}: ${answer.err}`);
    return answer.ok;
  };

  before(async () => {
    port = await freePort();
    home = freshHome();
    session = await openSession(home);
    await invokeOk("complete_setup", { input: gymSetup(port) });
    assert.deepEqual(await session.invoke("local_email_login", OWNER), { ok: true });
    await waitFor(async () => (await invokeOk("gateway_overview")).status.state === "RUNNING", { what: "the gateway" });
  });

  after(async () => {
    await session?.close();
    home?.remove();
  });

  test("a command waiting for the database holds up no desktop operation", async () => {
    const lock = await holdWriteLock(join(home.dataDir, "ombrelin-offline.db"));
    try {
      // The page sends a write that cannot go on, then asks the desktop; it
      // notes the order in which the answers come. (A read sent after the
      // write would rightly wait for it.)
      const order = await session.browser.executeAsync((done) => {
        const answered = [];
        const note = (what) => () => answered.push(what);
        window.__stuckWrite = window.__shell.invoke("save_member", { input: { fullName: "Stuck Writer" } });
        window.__stuckWrite.then(note("write"), note("write"));
        Promise.all([
          window.__shell.request("app", "version").then(note("version")),
          window.__shell.request("window", "isMaximized").then(note("isMaximized")),
        ]).then(() => done(answered.slice()));
      });
      assert.deepEqual(order.sort(), ["isMaximized", "version"]);
    } finally {
      await lock.release();
    }
    // Once the lock is gone the write gets its own answer.
    const written = await session.browser.executeAsync((done) => {
      window.__stuckWrite.then(
        (ok) => done({ ok }),
        (err) => done({ err }),
      );
    });
    assert.ok("ok" in written || /locked/.test(written.err), JSON.stringify(written));
  });

  test("a burst of punches reaches the page's listeners whole and in order", async () => {
    const door = terminal(port, "BURST1");
    await door.handshake();
    const known = (await invokeOk("gateway_overview")).devices.find((d) => d.serialNumber === "BURST1");
    await invokeOk("accept_device", { id: known.id, address: known.waitingIp });
    await session.browser.execute(() => {
      window.__burst = [];
      window.__shell.listen("attendance:punch", (punch) => window.__burst.push(punch.deviceUserId));
    });
    const count = 1500;
    const users = Array.from({ length: count }, (_, i) => String(9000 + i));
    const day = localDay();
    const lines = users.map((user, i) => {
      const at = `${String(Math.floor(i / 60) % 24).padStart(2, "0")}:${String(i % 60).padStart(2, "0")}:00`;
      return `${user}\t${day} ${at}\t0\t1`;
    });
    assert.deepEqual(await door.upload(lines), { status: 200, body: "OK" });
    const seen = await waitFor(
      async () => {
        const burst = await session.browser.execute(() => window.__burst);
        return burst.length >= count ? burst : null;
      },
      { timeout: 60000, what: "every punch in the page" },
    );
    assert.deepEqual(seen, users);
  });
});
