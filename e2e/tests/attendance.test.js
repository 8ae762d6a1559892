// Attendance and the fingerprint machines in the real program, with a
// terminal simulated over plain HTTP on the loopback gateway.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { freePort, freshHome, gymSetup, openSession, OWNER, waitFor } from "../support/harness.js";
import { pressKeys } from "../support/keyboard.js";
import { screen, shots } from "../support/screen.js";
import { localNow, terminal } from "../support/terminal.js";

function startWindowManager() {
  const manager = spawn("openbox", ["--sm-disable"], { stdio: "ignore" });
  manager.on("error", () => {});
  return () => {
    if (manager.exitCode === null) manager.kill("SIGTERM");
  };
}

describe("attendance and fingerprint machines", () => {
  let home;
  let session;
  let pid;
  let stopWindowManager;
  let port;
  let door;
  let adaId;
  let benId;

  const { page, invokeOk, shoot, refreshWorkspace } = screen({ session: () => session, pid: () => pid });
  const bodyText = () => page(() => document.querySelector(".page-area").innerText);
  const waitText = (text, what = text) => waitFor(async () => (await bodyText()).includes(text), { what, timeout: 20000 });
  const go = async (hash, title) => {
    await page((h) => (window.location.hash = h), hash);
    await waitFor(() => page((t) => document.querySelector(".page-area h1")?.textContent === t, title), { what: title });
  };
  const clickButton = async (label, within = "") =>
    page(
      (l, w) => {
        const scope = w ? [...document.querySelectorAll("tr")].find((row) => row.textContent.includes(w)) : document;
        const button = [...scope.querySelectorAll("button")].find((b) => b.textContent.trim() === l && !b.disabled);
        button.click();
        return true;
      },
      label,
      within,
    );
  const rowText = (serial) =>
    page((s) => [...document.querySelectorAll("tr")].find((row) => row.textContent.includes(s))?.innerText ?? "", serial);
  const screenshot = async (name) => {
    mkdirSync(shots, { recursive: true });
    await shoot(name);
  };

  before(async () => {
    stopWindowManager = startWindowManager();
    port = await freePort();
    home = freshHome();
    session = await openSession(home);
    pid = await session.pid();
    await invokeOk("complete_setup", { input: gymSetup(port) });
    assert.deepEqual(await session.invoke("local_email_login", OWNER), { ok: true });
    adaId = await invokeOk("save_member", { input: { fullName: "Ada Lovelace" } });
    benId = await invokeOk("save_member", { input: { fullName: "Ben Okafor" } });
    await invokeOk("link_device_user", { memberId: adaId, deviceUserId: "25" });
    await waitFor(async () => (await invokeOk("gateway_overview", {})).status.state === "RUNNING", { what: "the gateway" });
    // A terminal accepted earlier: the gym already trusts one machine.
    const seed = terminal(port, "SEED01");
    assert.equal((await seed.handshake()).status, 200);
    const known = (await invokeOk("gateway_overview", {})).devices.find((d) => d.serialNumber === "SEED01");
    await invokeOk("accept_device", { id: known.id, address: known.waitingIp });
    await refreshWorkspace();
    door = terminal(port, "ABC123");
  });

  after(async () => {
    await session?.close();
    home?.remove();
    stopWindowManager?.();
  });

  test("a new terminal waits for acceptance, its upload is refused until Accept lets it through", async () => {
    await go("#/devices", "Fingerprint");
    assert.equal((await door.handshake()).status, 200);
    await waitText("Waiting for acceptance", "the waiting badge");
    await waitText("Punches from this terminal are refused until it is accepted.");
    // Just heard from, yet refused: the waiting badge only, beside the address it was heard from.
    const waiting = await rowText("ABC123");
    assert.match(waiting, /Address 127\.0\.0\.1/);
    assert.doesNotMatch(waiting, /online|not seen recently/);
    const refused = await door.upload([`25\t${localNow()}\t0\t1`]);
    assert.deepEqual(refused, { status: 503, body: "ERROR" });
    await clickButton("Accept", "ABC123");
    await waitFor(async () => !(await bodyText()).includes("Waiting for acceptance"), { what: "the acceptance", timeout: 20000 });
    assert.match(await rowText("ABC123"), /ABC123 · 127\.0\.0\.1/);
    assert.match(await rowText("ABC123"), /online/);
    // Accepted at the address the screen showed.
    const audit = await invokeOk("list_audit_log", { limit: 20 });
    assert.ok(audit.some((row) => row.action === "ACCEPT" && row.details === "ABC123 at 127.0.0.1"), JSON.stringify(audit));
    await screenshot("devices");
  });

  test("Dismiss asks first, takes a waiting terminal off the machines screen for as long as it calls from there, with an audit row; an accepted one has no Dismiss", async () => {
    await go("#/devices", "Fingerprint");
    const stranger = terminal(port, "FAKE01");
    assert.equal((await stranger.handshake()).status, 200);
    await waitText("FAKE01", "the waiting terminal");
    assert.match(await rowText("FAKE01"), /Dismiss/);
    assert.doesNotMatch(await rowText("ABC123"), /Dismiss/);
    await screenshot("devices-waiting");
    await clickButton("Dismiss", "FAKE01");
    const question = await waitFor(() => page(() => document.querySelector('.modal[aria-modal="true"]')?.innerText ?? ""), {
      what: "the confirmation",
    });
    assert.match(question, /While it keeps calling from 127\.0\.0\.1 it stays off the list, and its punches stay refused, until Ombrelin is restarted\./);
    await page(() => {
      [...document.querySelectorAll('.modal[aria-modal="true"] button')].find((b) => b.textContent.trim() === "Dismiss").click();
      return true;
    });
    await waitFor(async () => !(await bodyText()).includes("FAKE01"), { what: "the dismissal", timeout: 20000 });
    assert.match(await rowText("ABC123"), /online/);
    const audit = await invokeOk("list_audit_log", { limit: 20 });
    assert.ok(audit.some((row) => row.action === "DISMISS" && row.details === "FAKE01 at 127.0.0.1"), JSON.stringify(audit));
    // Still calling from there, it stays off the list.
    assert.equal((await stranger.handshake()).status, 200);
    assert.equal((await stranger.poll()).status, 200);
    const listed = (await invokeOk("gateway_overview", {})).devices.map((d) => d.serialNumber);
    assert.ok(!listed.includes("FAKE01"), JSON.stringify(listed));
  });

  test("punches appear live: a linked member's check-in in the spotlight, an unknown user in red", async () => {
    await go("#/attendance", "Attendance");
    await waitText("Waiting for the next scan");
    assert.deepEqual(await door.upload([`25\t${localNow()}\t0\t1`]), { status: 200, body: "OK" });
    await waitFor(() => page(() => document.querySelector(".att-spotlight h2")?.textContent === "Ada Lovelace"), { what: "the spotlight" });
    await waitText("Today · 1 check-in");
    await waitText("No active plan");
    assert.deepEqual(await door.upload([`77\t${localNow()}\t0\t1`]), { status: 200, body: "OK" });
    await waitFor(
      () => page(() => document.querySelector(".att-spotlight h2")?.textContent === "Unknown fingerprint user #77"),
      { what: "the unknown spotlight" },
    );
    await waitText("Machine user #77");
    await screenshot("attendance");
  });

  test("the unknown user is linked to a member from the machines screen and the earlier punch is matched", async () => {
    await go("#/devices", "Fingerprint");
    await waitText("Link to member");
    await clickButton("Link to member", "77");
    await waitFor(() => page(() => document.querySelector('[role="dialog"] input[aria-label="Search"]') !== null), { what: "the link dialog" });
    const search = await session.browser.$('[role="dialog"] input[aria-label="Search"]');
    await search.setValue("Ben");
    await waitFor(() => page(() => document.querySelector('[role="dialog"]').innerText.includes("Ben Okafor")), { what: "the candidate" });
    await screenshot("link-dialog");
    await page(() => [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent === "Link").click());
    await waitFor(() => page(() => document.body.innerText.includes("Linked #77 to Ben Okafor. 1 earlier scan recorded.")), { what: "the toast" });
    await waitText("Every scan so far belongs to a known member.");
    const today = await invokeOk("list_attendance", {});
    assert.ok(today.some((row) => row.memberId === benId && row.method === "FINGERPRINT"), "Ben's punch became a check-in");
  });

  test("an enrolment reaches the terminal, its answer closes the commands and the screen shows them completed", async () => {
    await go("#/devices", "Fingerprint");
    const enrolled = await invokeOk("enroll_fingerprint", { memberId: benId, deviceSerial: "ABC123" });
    // Ben keeps the number he was linked to.
    assert.equal(enrolled.deviceUserId, "77");
    for (let step = 0; step < 2; step += 1) {
      const poll = await door.poll();
      const match = /^C:(\d+):/.exec(poll.body);
      assert.ok(match, `a command for the terminal, got ${poll.body}`);
      assert.deepEqual(await door.answer(match[1], "0"), { status: 200, body: "OK" });
    }
    await waitFor(
      () =>
        page(() =>
          [...document.querySelectorAll("tr")].some((row) => row.textContent.includes("ENROLL_FP #77") && row.textContent.includes("completed")),
        ),
      { what: "the completed enrolment", timeout: 20000 },
    );
    await screenshot("devices-commands");
  });
});

describe("enrolment while the only machine waits for acceptance, at 960 × 640 with 130 % text", () => {
  let home;
  let session;
  let pid;
  let port;
  const { page, invokeOk, resize, shoot, mainWindow } = screen({ session: () => session, pid: () => pid, prefix: "waiting" });
  const waitingText = "The fingerprint machine is waiting to be accepted. Press Accept beside it on Fingerprint, then start the enrolment.";

  before(async () => {
    port = await freePort();
    home = freshHome();
    session = await openSession(home);
    pid = await session.pid();
    await invokeOk("complete_setup", { input: { ...gymSetup(port), packages: [] } });
    assert.deepEqual(await session.invoke("local_email_login", OWNER), { ok: true });
    await waitFor(async () => (await invokeOk("gateway_overview", {})).status.state === "RUNNING", { what: "the gateway" });
    await resize([960, 640], 1.3);
  });

  after(async () => {
    await page(() => localStorage.removeItem("ombrelin.textScale")).catch(() => {});
    await session?.close();
    home?.remove();
  });

  test("no machine yet keeps the set-up advice; a machine that only waits is pointed to Accept, in the dialog and the command", async () => {
    const memberId = await invokeOk("save_member", { input: { fullName: "Ada Lovelace" } });
    const windowId = (await mainWindow()).id;
    const openDialog = async () => {
      await page((id) => (window.location.hash = `#/members/${id}`), memberId);
      // The fingerprint card is on the Profile tab.
      await waitFor(
        () =>
          page(() => {
            [...document.querySelectorAll("[role=tab]")].find((tab) => tab.textContent === "Profile")?.click();
            return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Set up");
          }),
        { what: "Set up" },
      );
      await page(() => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Set up").focus());
      await pressKeys(windowId, "Return");
      await waitFor(() => page(() => document.querySelector('[role="dialog"] h2')?.textContent === "Fingerprint · Ada Lovelace"), { what: "the dialog" });
    };
    const warning = () =>
      waitFor(() => page(() => document.querySelector('[role="dialog"] .alert.tone-warning')?.textContent ?? null), { what: "the warning" });
    const enrolDisabled = () =>
      page(() => [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent === "Start enrolment").disabled);

    await openDialog();
    assert.equal(await warning(), "No fingerprint machine has connected yet. See Fingerprint for set-up steps.");
    const refused = async () => (await session.invoke("enroll_fingerprint", { memberId })).err;
    assert.equal(await refused(), "No fingerprint machine has connected yet. Point the machine's server address to this PC (see Devices) and try again.");
    await pressKeys(windowId, "Escape");

    assert.equal((await terminal(port, "WAIT01").handshake()).status, 200);
    await openDialog();
    await waitFor(async () => (await warning()) === waitingText, { what: "the waiting warning" });
    assert.equal(await enrolDisabled(), true);
    assert.equal(await refused(), "The fingerprint machine is waiting to be accepted. Press Accept beside it on the Fingerprint screen, then try again.");
    await shoot("fingerprint-dialog");
    // The link goes where Accept is.
    await page(() => [...document.querySelectorAll('[role="dialog"] .alert a')].find((a) => a.textContent === "Fingerprint").focus());
    await pressKeys(windowId, "Return");
    await waitFor(() => page(() => document.querySelector(".page-area h1")?.textContent === "Fingerprint"), { what: "the Fingerprint screen" });
    await waitFor(() => page(() => [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Accept")), { what: "Accept" });
  });
});
