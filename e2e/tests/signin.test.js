// The first minutes in the real program: the setup wizard on fresh data,
// locking and signing in again, and restoring a backup instead of setting up.

import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { BUILD_DIR, freePort, freshHome, isMain, openSession, visibleWindows, waitFor } from "../support/harness.js";
import { sizeWindowTo } from "../support/screen.js";

const run = promisify(execFile);
const shots = BUILD_DIR;
const CTL = join(BUILD_DIR, "ombrelinctl");

// What the owner types, step by step; the gateway port is one free when the
// tests start, so that other runs on this PC do not clash with it.
const TYPED = {
  gymName: "Iron Temple Fitness",
  ownerName: "Olu Owner",
  country: "LK",
  phone: "077 123 4567",
  email: "owner@example.com",
  currency: "USD",
  address: "12 Galle Road",
  timezone: "Asia/Colombo",
  password: "Secret-pass-123",
  port: "",
};

// The setup the wizard sends for TYPED with its starter packages.
const PAYLOAD = {
  gymName: TYPED.gymName,
  ownerName: TYPED.ownerName,
  ownerEmail: TYPED.email,
  phone: "+94771234567",
  address: TYPED.address,
  currency: TYPED.currency,
  branchName: "Main branch",
  timezone: TYPED.timezone,
  ownerPassword: TYPED.password,
  gatewayPort: Number(TYPED.port),
  packages: [
    { name: "Day pass", price: 500, durationValue: 1, durationUnit: "DAYS" },
    { name: "Monthly", price: 5000, durationValue: 1, durationUnit: "MONTHS" },
    { name: "Quarterly", price: 13500, durationValue: 3, durationUnit: "MONTHS" },
    { name: "Annual", price: 48000, durationValue: 12, durationUnit: "MONTHS" },
  ],
};

/** One page's helpers over a WebDriver session. */
function pageOf(session) {
  const { browser } = session;
  const page = (script, ...args) => browser.execute(script, ...args);
  const heading = () => page(() => document.querySelector("h1")?.textContent ?? null);
  return {
    page,
    heading,
    waitHeading: (text) => waitFor(async () => (await heading()) === text, { timeout: 20000, what: `the heading ${text}` }),
    field: (label) =>
      browser.$(`//label[span[@class="field-label" and normalize-space()="${label}"]]//*[self::input or self::select]`),
    button: (name) => browser.$(`//button[normalize-space()="${name}"]`),
    alertText: () => page(() => document.querySelector('[role="alert"]')?.textContent ?? ""),
    async type(label, text) {
      await (await this.field(label)).setValue(text);
    },
  };
}

// The main window shows once start-up has finished; until then nothing can be clicked.
async function mainWindow(session) {
  const pid = await session.pid();
  return waitFor(async () => (await visibleWindows(pid)).find(isMain), {
    timeout: 30000,
    what: "the main window",
  });
}

async function screenshot(session, name) {
  mkdirSync(shots, { recursive: true });
  const main = await mainWindow(session);
  for (const theme of ["light", "dark"]) {
    await session.browser.execute((t) => document.documentElement.setAttribute("data-theme", t), theme);
    await session.browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
    await run("import", ["-window", main.id, join(shots, `e2e-${name}-${theme}.png`)]);
  }
  await session.browser.execute(() => document.documentElement.removeAttribute("data-theme"));
}

/** Sends one request line to ombrelinctl on `dataDir` and answers its reply. */
function ctl(dataDir, ...requests) {
  return new Promise((done, fail) => {
    const child = spawn(CTL, ["--data-dir", dataDir], { stdio: ["pipe", "pipe", "inherit"] });
    let out = "";
    child.stdout.on("data", (chunk) => (out += chunk));
    child.on("error", fail);
    child.on("exit", () => {
      const answers = out.split("\n").filter((line) => line.startsWith('{"ok"') || line.startsWith('{"err"'));
      done(answers.map((line) => JSON.parse(line)));
    });
    const lines = [...requests, { cmd: "app_status", args: {} }].map((request) => `${JSON.stringify(request)}\n`);
    child.stdin.end(lines.join(""));
  });
}

/**
 * Overwrites the first 32 bytes of every page that holds the key "setup_complete" (the settings table's page and
 * its key index's), as a disk fault would: the file still opens, its settings do not read.
 */
function damageSettingsPages(file) {
  const bytes = readFileSync(file);
  const pageSize = bytes.readUInt16BE(16) === 1 ? 65536 : bytes.readUInt16BE(16);
  let damaged = 0;
  for (let at = bytes.indexOf("setup_complete"); at >= 0; at = bytes.indexOf("setup_complete", at + 1)) {
    const page = Math.floor(at / pageSize);
    if (page === 0) continue;
    for (let i = 0; i < 32; i++) bytes[page * pageSize + i] = (i * 97 + 53) & 0xff;
    damaged++;
  }
  assert.ok(damaged > 0, "no page holds the settings");
  writeFileSync(file, bytes);
}

describe("first run and sign-in", () => {
  let home;
  let session;
  let ui;
  const scratch = mkdtempSync(join(tmpdir(), "ombrelin-signin-"));
  const backupFile = join(scratch, "moving.db");

  before(async () => {
    TYPED.port = String(await freePort());
    PAYLOAD.gatewayPort = Number(TYPED.port);
    home = freshHome();
    session = await openSession(home);
    ui = pageOf(session);
    await mainWindow(session);
  });

  after(async () => {
    await session?.close();
    home?.remove();
    rmSync(scratch, { recursive: true, force: true });
  });

  test("the wizard comes first and its three steps set the gym up, signed in as the owner", async () => {
    await ui.waitHeading("Gym details");
    await ui.type("Gym name", TYPED.gymName);
    await ui.type("Owner name", TYPED.ownerName);
    await (await session.browser.$('select[aria-label="Country calling code"]')).selectByAttribute("value", TYPED.country);
    await (await session.browser.$("#setup-phone")).setValue(TYPED.phone);
    await ui.type("Sign-in email", TYPED.email);
    await (await ui.field("Currency")).selectByAttribute("value", TYPED.currency);
    await ui.type("Address", TYPED.address);
    await (await session.browser.$('//label[span[normalize-space()="Time zone"]]//select')).selectByAttribute(
      "value",
      TYPED.timezone,
    );
    await screenshot(session, "wizard-step1");
    await (await ui.button("Continue")).click();

    await ui.waitHeading("Zorivar email access");
    await ui.type("Password", TYPED.password);
    await ui.type("Confirm password", TYPED.password);
    await screenshot(session, "wizard-step2");
    await (await ui.button("Continue")).click();

    await ui.waitHeading("Membership packages and fingerprint machine");
    const port = await session.browser.$('//label[span[normalize-space()="Fingerprint gateway port"]]//input');
    await port.click();
    await session.browser.keys(["Control", "a"]);
    // Key by key: pressed together, a digit typed twice in a row counts once.
    for (const digit of TYPED.port) await session.browser.keys(digit);
    assert.equal(await port.getValue(), TYPED.port);
    assert.equal(await ui.page(() => document.querySelectorAll("thead th")[1].textContent), "Price (USD)");
    await screenshot(session, "wizard-step3");
    await (await ui.button("Finish setup")).click();

    await waitFor(() => ui.page(() => document.querySelector("nav.nav-section") !== null), {
      timeout: 30000,
      what: "the workspace",
    });
    const status = (await session.invoke("app_status", {})).ok;
    assert.equal(status.setupComplete, true);
    assert.equal(status.gymName, TYPED.gymName);
    assert.equal(status.user.role, "OWNER");
    const packages = (await session.invoke("list_packages", {})).ok;
    assert.deepEqual(packages.map((p) => p.name).sort(), ["Annual", "Day pass", "Monthly", "Quarterly"]);
  });

  test("Lock shows the sign-in screen; a wrong password is refused; the right one opens the workspace", async () => {
    await (await session.browser.$('button[aria-label="Lock"]')).click();
    await ui.waitHeading("Welcome back.");
    assert.equal(await ui.page(() => document.querySelector(".auth-card .eyebrow")?.textContent), TYPED.gymName);
    await screenshot(session, "signin");

    await ui.type("Email address", TYPED.email);
    await ui.type("Password", "not-the-password");
    await (await ui.button("Sign in to continue")).click();
    await waitFor(async () => (await ui.alertText()) === "Incorrect email or password.", { what: "the refusal" });
    assert.equal(await (await ui.field("Email address")).getValue(), TYPED.email);
    await screenshot(session, "signin-refused");

    await ui.type("Password", TYPED.password);
    await (await ui.button("Sign in to continue")).click();
    await waitFor(() => ui.page(() => document.querySelector("nav.nav-section") !== null), { what: "the workspace" });
    const made = await session.invoke("create_backup", { path: backupFile });
    assert.ok(!("err" in made), made.err);
  });

  test("restoring a backup from another PC instead of setting up shows the sign-in screen", async () => {
    // The other PC's gym, set up and backed up by the headless driver.
    const movingFile = join(scratch, "other-pc.db");
    const setup = { ...PAYLOAD, gatewayPort: await freePort() };
    const [, made] = await ctl(join(scratch, "other-pc"), { cmd: "complete_setup", args: { input: setup } }, {
      cmd: "create_backup",
      args: { path: movingFile },
    });
    assert.ok("ok" in made, JSON.stringify(made));
    const other = freshHome();
    other.env.OMBRELIN_AUTOMATION_DIALOG_PATH = movingFile;
    const second = await openSession(other);
    try {
      const page = pageOf(second);
      await page.waitHeading("Gym details");
      await mainWindow(second);
      await (await page.button("Restore from a backup file instead")).click();
      await page.waitHeading("Welcome back.");
      assert.equal(await page.page(() => document.querySelector(".auth-card .eyebrow")?.textContent), TYPED.gymName);
      const status = (await second.invoke("app_status", {})).ok;
      assert.equal(status.setupComplete, true);
      assert.equal(status.user, null);
    } finally {
      await second.close();
      other.remove();
    }
  });

  test("a damaged database is said to be damaged with its newest copy named; restoring that copy brings sign-in back", async () => {
    const home = freshHome();
    const database = join(home.dataDir, "ombrelin-offline.db");
    const setup = { ...PAYLOAD, gatewayPort: await freePort() };
    // Set up, then started once more, which leaves the automatic copy in backups/.
    const [made] = await ctl(home.dataDir, { cmd: "complete_setup", args: { input: setup } });
    assert.ok("ok" in made, JSON.stringify(made));
    await ctl(home.dataDir);
    const copies = readdirSync(join(home.dataDir, "backups")).filter((name) => name.endsWith(".db"));
    assert.equal(copies.length, 1, copies.join(", "));
    const copy = join(home.dataDir, "backups", copies[0]);
    damageSettingsPages(database);
    home.env.OMBRELIN_AUTOMATION_DIALOG_PATH = copy;
    const damaged = await openSession(home);
    try {
      const page = pageOf(damaged);
      await page.waitHeading("Restore the gym from a backup.");
      await mainWindow(damaged);
      const said = await page.page(() => document.querySelector(".database-problem-text")?.textContent ?? "");
      assert.ok(said.startsWith(`The gym database is damaged: ${database}. The newest copy on this PC is ${copy}, saved `), said);
      assert.equal(await page.page(() => document.querySelector("form") === null), true, "a form is shown");
      await screenshot(damaged, "database-damaged");
      // And at the smallest window with the largest text, as staff may have it.
      const sized = { page: page.page, mainWindow: () => mainWindow(damaged) };
      await sizeWindowTo(sized, [960, 640], 1.3);
      await screenshot(damaged, "database-damaged-smallest");
      await sizeWindowTo(sized, [1280, 820], 1);

      await (await page.button("Restore from a backup file")).click();
      await page.waitHeading("Welcome back.");
      assert.equal(await page.page(() => document.querySelector(".auth-card .eyebrow")?.textContent), TYPED.gymName);
      await page.type("Email address", TYPED.email);
      await page.type("Password", TYPED.password);
      await (await page.button("Sign in to continue")).click();
      await waitFor(() => page.page(() => document.querySelector("nav.nav-section") !== null), { what: "the workspace" });
      const safety = readdirSync(join(home.dataDir, "backups")).filter((name) => name.startsWith("before-restore-"));
      assert.equal(safety.length, 1, safety.join(", "));
    } finally {
      await damaged.close();
      home.remove();
    }
  });

  test("the wizard's setup, fed to the headless driver on a fresh folder, sets the gym up", async () => {
    const folder = join(scratch, "ctl");
    const [setup, status] = await ctl(folder, { cmd: "complete_setup", args: { input: PAYLOAD } });
    assert.ok("ok" in setup, JSON.stringify(setup));
    assert.equal(setup.ok.role, "OWNER");
    assert.equal(status.ok.setupComplete, true);
    assert.equal(status.ok.gymName, TYPED.gymName);
  });
});
