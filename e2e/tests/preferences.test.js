// Preferences in the real program: the theme and the text size survive a
// restart, the text size is the web view's own zoom, a terminal's punch
// shows its toast, and screenshots of the tour and the shortcuts dialog.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { freePort, freshHome, gymSetup, isMain, openSession, OWNER, tray, visibleWindows, waitFor } from "../support/harness.js";
import { screen, shots } from "../support/screen.js";
import { localNow } from "../support/terminal.js";

const run = promisify(execFile);

/** A fingerprint terminal talking to the gateway on `port` as the real ones do. */
const terminal = (port, serial) => ({
  handshake: () => fetch(`http://127.0.0.1:${port}/iclock/cdata?SN=${serial}&options=all`).then((r) => r.text()),
  punch: (userNumber) =>
    fetch(`http://127.0.0.1:${port}/iclock/cdata?SN=${serial}&table=ATTLOG`, {
      method: "POST",
      body: `${userNumber}\t${localNow()}\t0\n`,
    }).then((r) => r.text()),
});

describe("preferences", () => {
  const home = freshHome();
  let gatewayPort;
  let session;
  let pid;

  const { page, frames, refreshWorkspace } = screen({ session: () => session, pid: () => pid });
  const theme = () => page(() => document.documentElement.getAttribute("data-theme"));
  const zoom = async () => (await session.request("webview", "zoom")).ok;
  const mainWindow = async () => (await visibleWindows(pid)).find(isMain);

  async function start() {
    session = await openSession(home, { guideSeen: false });
    pid = await session.pid();
    await waitFor(mainWindow, { what: "the main window", timeout: 30000 });
  }

  async function signIn() {
    assert.deepEqual(await session.invoke("local_email_login", OWNER), { ok: true });
    await refreshWorkspace();
  }

  // Quit as a person does, so the web view writes its storage out.
  async function restart() {
    const running = pid;
    await (await tray(running)).click("Quit (stops fingerprint attendance)");
    await waitFor(async () => (await visibleWindows(running)).length === 0, { what: "the program to quit" });
    await session.close();
    await start();
  }

  const shot = async (name) => {
    mkdirSync(shots, { recursive: true });
    await frames();
    await run("import", ["-window", (await mainWindow()).id, join(shots, name)]);
  };

  before(async () => {
    gatewayPort = await freePort();
    await start();
    const setup = await session.invoke("complete_setup", { input: gymSetup(gatewayPort) });
    assert.ok(!("err" in setup), setup.err);
    await signIn();
  });

  after(async () => {
    await session?.close();
    home.remove();
  });

  test("the tour starts by itself the first time; screenshots of its first step", async () => {
    await waitFor(() => page(() => document.querySelector(".tour-card h2")?.textContent), { what: "the tour" });
    // It opens on the overview, whose hero comes first.
    assert.equal(await page(() => document.querySelector(".tour-card h2").textContent), "Your day at a glance");
    for (const choice of ["Light", "Dark"]) {
      await page((c) => document.querySelector(`.theme-switch button[aria-label="${c}"]`).click(), choice);
      await shot(`e2e-tour-${choice.toLowerCase()}.png`);
    }
    await session.browser.keys(["Escape"]);
    await waitFor(() => page(() => document.querySelector(".tour-card") === null), { what: "the tour to close" });
    assert.equal(await page(() => localStorage.getItem("ombrelin.local.guide")), "skipped");
  });

  test("screenshots of the shortcuts dialog in both themes", async () => {
    await session.browser.keys(["Control", "/"]);
    await waitFor(() => page(() => document.querySelector('[role="dialog"] h2')?.textContent === "Keyboard shortcuts"), {
      what: "the shortcuts dialog",
    });
    for (const choice of ["Light", "Dark"]) {
      await page((c) => document.querySelector(`.theme-switch button[aria-label="${c}"]`).click(), choice);
      await shot(`e2e-shortcuts-${choice.toLowerCase()}.png`);
    }
    await session.browser.keys(["Escape"]);
    await waitFor(() => page(() => document.querySelector('[role="dialog"]') === null), { what: "the dialog to close" });
  });

  test("a terminal's punch of an unlinked machine user shows its toast", async () => {
    const simulator = terminal(gatewayPort, "PREFS-SIM1");
    assert.match(await simulator.handshake(), /GET OPTION FROM: PREFS-SIM1/);
    const overview = (await session.invoke("gateway_overview", {})).ok;
    const device = overview.devices.find((d) => d.serialNumber === "PREFS-SIM1");
    assert.ok(device, JSON.stringify(overview.devices));
    assert.deepEqual(await session.invoke("accept_device", { id: device.id, address: device.waitingIp }), { ok: null });
    assert.equal(await simulator.punch(10005), "OK");
    const toast = await waitFor(
      () => page(() => [...document.querySelectorAll(".toast")].map((t) => t.textContent).find((t) => t.includes("10005"))),
      { what: "the punch toast" },
    );
    assert.equal(toast, "Unknown fingerprintMachine user #10005 isn't linked to a member. Link it on the Fingerprint page.");
  });

  test("dark and a larger text size survive a restart; Ctrl+= zooms the real web view", async () => {
    await page(() => document.querySelector('.theme-switch button[aria-label="Dark"]').click());
    assert.equal(await theme(), "dark");
    assert.equal(await zoom(), 1);
    await session.browser.keys(["Control", "="]);
    await waitFor(async () => (await zoom()) === 1.1, { what: "the zoom level 1.1" });

    await restart();
    // A new start is signed out: the sign-in screen already has both.
    await waitFor(async () => (await theme()) === "dark", { what: "the dark theme after the restart" });
    await waitFor(async () => (await zoom()) === 1.1, { what: "the zoom level after the restart" });
  });
});
