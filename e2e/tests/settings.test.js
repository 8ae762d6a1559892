// The settings page in the real program: the gym profile reaching the
// sidebar, a new gateway port taking effect at once, opening hours kept over
// a restart, a backup restored with the owner password, the export archive,
// what a manager may not do, and every section in both themes.

import assert from "node:assert/strict";
import { existsSync, mkdirSync, openSync, readSync, closeSync, rmSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { freePort, freshHome, gymSetup, openSession, OWNER, waitFor } from "../support/harness.js";
import { screen, shots } from "../support/screen.js";

const MANAGER = { email: "manager@example.com", password: "Manager-pass-123" };

/** True when the gateway answers /health on `port`. */
async function healthy(port) {
  try {
    const reply = await fetch(`http://127.0.0.1:${port}/health`, { signal: AbortSignal.timeout(2000) });
    return reply.ok && (await reply.text()) === "OK";
  } catch {
    return false;
  }
}

function firstBytes(path, count) {
  const fd = openSync(path, "r");
  try {
    const buffer = Buffer.alloc(count);
    readSync(fd, buffer, 0, count, 0);
    return buffer;
  } finally {
    closeSync(fd);
  }
}

describe("settings page", () => {
  let home;
  let session;
  let firstPort;
  let newPort;
  const backupFile = join(shots, "e2e-settings-backup.db");
  const exportFile = join(shots, "e2e-settings.ombrelin-export");

  // The program is started again in some cases: ask for its process each time.
  const { page, $, invokeOk, mainWindow, shoot, refreshWorkspace } = screen({
    session: () => session,
    pid: () => session.pid(),
    prefix: "settings",
    windowTimeout: 30000,
  });
  const field = (label) =>
    $(`//label[span[@class="field-label" and normalize-space()="${label}"]]//*[self::input or self::select]`);
  const button = (name) => $(`//button[normalize-space()="${name}" and not(@disabled)]`);
  // Toasts of earlier steps sit over the cards' bottom-right buttons; a person
  // closes them first.
  const closeToasts = () => page(() => document.querySelectorAll(".toast-dismiss").forEach((close) => close.click()));
  const press = async (name) => {
    await closeToasts();
    await (await button(name)).click();
  };
  const bodyText = () => page(() => document.body.innerText);
  const waitText = (text, timeout = 20000) =>
    waitFor(async () => (await bodyText()).includes(text), { what: `the text ${text}`, timeout });
  const openSection = async (id, title) => {
    await page((h) => (window.location.hash = h), `#/settings/${id}`);
    await waitFor(() => page((t) => [...document.querySelectorAll(".settings-body h2")].some((h) => h.textContent === t), title), {
      what: `the section ${title}`,
    });
  };
  const signIn = async (who) => {
    assert.deepEqual(await session.invoke("local_email_login", who), { ok: true });
    await refreshWorkspace();
  };
  /** Starts the program (again) on the same data, every file dialog answering `dialogPath`. */
  const start = async (dialogPath) => {
    home.env.OMBRELIN_AUTOMATION_DIALOG_PATH = dialogPath;
    session = await openSession(home);
    await mainWindow();
  };

  before(async () => {
    mkdirSync(shots, { recursive: true });
    for (const file of [backupFile, exportFile]) rmSync(file, { force: true });
    firstPort = await freePort();
    newPort = await freePort();
    home = freshHome();
    await start(backupFile);
    await invokeOk("complete_setup", { input: gymSetup(firstPort) });
    await signIn(OWNER);
    await waitFor(() => healthy(firstPort), { what: "the gateway on its first port" });
  });

  after(async () => {
    await session?.close();
    home?.remove();
  });

  test("the owner lands on the gym profile; a new name and phone reach the sidebar and the database", async () => {
    await page(() => (window.location.hash = "#/settings"));
    await waitFor(() => page(() => window.location.hash === "#/settings/profile"), { what: "the profile section" });
    await waitFor(async () => (await (await field("Gym name")).getValue()) === "Iron Temple Fitness", { what: "the loaded form" });
    await shoot("profile");

    await (await field("Gym name")).setValue("Steel Works Gym");
    await (await field("Country calling code")).selectByAttribute("value", "LK");
    await (await field("Phone")).setValue("0112 345 678");
    await press("Save profile");
    await waitText("Settings saved.");
    await waitFor(() => page(() => document.querySelector(".workspace-name")?.textContent === "Steel Works Gym"), {
      what: "the sidebar's new name",
    });
    assert.equal(await page(() => document.querySelector(".settings-head .eyebrow")?.textContent), "Steel Works Gym / workspace");
    const stored = await invokeOk("get_settings");
    assert.equal(stored.gymName, "Steel Works Gym");
    assert.equal(stored.phone, "+94112345678");
  });

  test("a new gateway port answers at once and the old one no longer does", async () => {
    await openSection("attendance", "Attendance & fingerprint");
    await waitFor(async () => (await (await field("Gateway port")).getValue()) === String(firstPort), { what: "the port" });
    await shoot("attendance");
    await (await field("Gateway port")).setValue(String(newPort));
    await press("Save attendance settings");
    await waitText("Settings saved.");
    await waitFor(() => healthy(newPort), { what: "/health on the new port" });
    await waitFor(async () => !(await healthy(firstPort)), { what: "the old port to close" });
    assert.equal((await invokeOk("gateway_overview")).status.port, newPort);
  });

  test("opening hours are saved from the section", async () => {
    await openSection("hours", "Opening hours");
    const sunday = await page(() => new Intl.DateTimeFormat(undefined, { weekday: "long" }).format(new Date(2024, 0, 7)));
    await waitFor(() => page(() => document.querySelectorAll(".hours-row").length === 7), { what: "the seven days" });
    await shoot("hours");
    // Sunday closed, and Monday opening at 05:30 through the time picker.
    await (await $(`input[aria-label="${sunday} open"]`)).click();
    const monday = await page(() => new Intl.DateTimeFormat(undefined, { weekday: "long" }).format(new Date(2024, 0, 8)));
    await (await $(`button[aria-label="${monday} opens: 06:00"]`)).click();
    await (await $('//div[@aria-label="Hour"]//button[normalize-space()="05"]')).click();
    await (await $('//div[@aria-label="Minute"]//button[normalize-space()="30"]')).click();
    await press("Save opening hours");
    await waitText("Opening hours saved.");
    const days = await invokeOk("get_opening_hours");
    assert.deepEqual(days[0], { day: 0, open: "07:00", close: "12:00", closed: true });
    assert.deepEqual(days[1], { day: 1, open: "05:30", close: "22:00", closed: false });
  });

  test("the Tamil settings language relabels the page and the profile", async () => {
    await openSection("profile", "Gym profile");
    await (await field("Language")).selectByAttribute("value", "ta");
    await waitFor(() => page(() => document.querySelector("h1")?.textContent === "பணியிட அமைப்புகள்"), { what: "the Tamil title" });
    assert.ok(await (await field("உடற்பயிற்சிக் கூடத்தின் பெயர்")).isExisting());
    assert.ok(await (await button("விவரங்களைச் சேமி")).isExisting());
    await shoot("profile-tamil");
    await (await field("மொழி")).selectByAttribute("value", "en");
    await waitFor(() => page(() => document.querySelector("h1")?.textContent === "Workspace settings"), { what: "English again" });
  });

  test("this PC's sections draw in both themes", async () => {
    for (const [id, title] of [
      ["appearance", "Appearance"],
      ["text", "Text size & shortcuts"],
      ["updates", "App updates"],
    ]) {
      await openSection(id, title);
      await shoot(id);
    }
  });

  test("a backup to a chosen file is restored with the owner password; a wrong one is refused in the dialog", async () => {
    await openSection("backups", "Backups & recovery");
    await shoot("backups");
    await press("Back up now");
    await waitFor(() => page(() => /Backup saved \(\d+ KB\)\./.test(document.body.innerText)), { what: "the backup toast" });
    assert.ok(existsSync(backupFile));
    assert.equal(firstBytes(backupFile, 15).toString(), "SQLite format 3");

    // Changed after the backup: the restore must take these away again.
    await invokeOk("save_member", { input: { fullName: "Made After Backup" } });
    await invokeOk("update_settings", { input: { ...(await invokeOk("get_settings")), gymName: "Renamed Later" } });

    await press("Restore from a backup");
    await waitFor(() => page(() => document.querySelector('[role="dialog"] code')?.textContent), { what: "the restore dialog" });
    assert.equal(await page(() => document.querySelector('[role="dialog"] code').textContent), backupFile);
    await (await $('[role="dialog"] input[autocomplete="current-password"]')).setValue("not-the-password");
    await press("Replace all data");
    await waitFor(() => page(() => document.querySelector('[role="dialog"] [role="alert"]')?.textContent === "Incorrect owner password."), {
      what: "the refusal in the dialog",
    });
    await shoot("restore-dialog");
    assert.equal((await invokeOk("app_status")).gymName, "Renamed Later");

    await (await $('[role="dialog"] input[autocomplete="current-password"]')).setValue(OWNER.password);
    await press("Replace all data");
    await waitFor(() => page(() => document.querySelector("h1")?.textContent === "Welcome back."), {
      what: "the sign-in screen",
      timeout: 30000,
    });
    const status = await invokeOk("app_status");
    assert.equal(status.user, null);
    assert.equal(status.gymName, "Steel Works Gym");
    await signIn(OWNER);
    const names = (await invokeOk("list_members", {})).map((member) => member.fullName);
    assert.ok(!names.includes("Made After Backup"), names.join(", "));
    // The restored data keeps the port it was backed up with.
    await waitFor(() => healthy(newPort), { what: "the gateway after the restore" });
  });

  test("after a restart the opening hours read back as saved, and the export reports its counts", async () => {
    await session.close();
    await start(exportFile);
    await signIn(OWNER);
    await openSection("hours", "Opening hours");
    const monday = await page(() => new Intl.DateTimeFormat(undefined, { weekday: "long" }).format(new Date(2024, 0, 8)));
    const sunday = await page(() => new Intl.DateTimeFormat(undefined, { weekday: "long" }).format(new Date(2024, 0, 7)));
    await waitFor(() => page((m) => document.querySelector(`button[aria-label="${m} opens: 05:30"]`) !== null, monday), {
      what: "Monday's saved opening time",
    });
    assert.equal(await page((s) => document.querySelector(`input[aria-label="${s} open"]`).checked, sunday), false);

    await invokeOk("save_member", { input: { fullName: "Ada Lovelace" } });
    await openSection("backups", "Backups & recovery");
    await press("Export data");
    await waitFor(() => page(() => /Exported \d+ members?, \d+ payments? and \d+ check-ins?\./.test(document.body.innerText)), {
      what: "the export message",
    });
    const message = await page(() => document.body.innerText.match(/Exported .* check-ins?\./)[0]);
    const members = (await invokeOk("list_members", {})).length;
    assert.ok(members >= 1);
    assert.equal(message, `Exported ${members} ${members === 1 ? "member" : "members"}, 0 payments and 0 check-ins.`);
    assert.ok(existsSync(exportFile));
    assert.equal(firstBytes(exportFile, 2).toString(), "PK");
    await shoot("backups-exported");
  });

  test("a manager backs up but sees no restore and no export", async () => {
    await invokeOk("create_user", {
      input: { fullName: "Mia Manager", email: MANAGER.email, role: "MANAGER", password: MANAGER.password },
    });
    await invokeOk("logout");
    await signIn(MANAGER);
    await openSection("backups", "Backups & recovery");
    // What is left out is checked once the section is drawn.
    await waitFor(async () => (await button("Back up now")).isExisting(), { what: "Back up now" });
    assert.equal(await page(() => document.body.innerText.includes("Restore from a backup")), false);
    assert.equal(await page(() => document.body.innerText.includes("Export for an upgrade")), false);
    assert.equal(await page(() => document.body.innerText.includes("Export data")), false);
    await shoot("backups-manager");
  });
});
