// The signed-in workspace in the real program: the owner's frame, every
// navigation item, the window's own controls, both themes and locking.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { freePort, freshHome, gymSetup, isMain, openSession, OWNER, tray, visibleWindows, waitFor } from "../support/harness.js";
import { screen, shots } from "../support/screen.js";

const run = promisify(execFile);

const OWNER_NAV = [
  ["Overview", "#/"],
  ["Members", "#/members"],
  ["Attendance", "#/attendance"],
  ["Fingerprint", "#/devices"],
  ["Payments", "#/payments"],
  ["Packages", "#/packages"],
  ["Payroll", "#/payroll"],
  ["Staff", "#/staff"],
  // The settings page opens on its first section.
  ["Settings", "#/settings/profile"],
];

// Pages whose heading is not their navigation label.
const HEADINGS = { Overview: "Daily overview", Settings: "Workspace settings" };

describe("signed-in workspace", () => {
  let home;
  let session;
  let pid;

  const { page, frames, refreshWorkspace } = screen({ session: () => session, pid: () => pid });
  const texts = (selector) => page((s) => [...document.querySelectorAll(s)].map((e) => e.textContent.trim()), selector);
  const isMaximized = () =>
    session.browser.executeAsync((done) => window.__shell.request("window", "isMaximized").then(done, () => done(null)));
  // Never a tooltip that the pointer left over a button.
  const mainWindow = async () => (await visibleWindows(pid)).find(isMain);
  const button = (label) => session.browser.$(`button[aria-label="${label}"]`);
  // The window's own buttons are clicked with the real pointer, as a person would.
  const pointerClick = async (label) => {
    const main = await waitFor(mainWindow, { what: "the main window" });
    // Just after a maximise or restore the page may still be laid out for
    // the old size, with the button elsewhere.
    await waitFor(
      () => page((w, h) => Math.abs(window.innerWidth - w) <= 2 && Math.abs(window.innerHeight - h) <= 2, main.width, main.height),
      { what: `the page at the window's ${main.width}x${main.height}` },
    );
    const at = await page((l) => {
      const box = document.querySelector(`button[aria-label="${l}"]`).getBoundingClientRect();
      return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];
    }, label);
    await run("xdotool", ["mousemove", "--window", main.id, String(at[0]), String(at[1]), "click", "1"]);
  };

  before(async () => {
    home = freshHome();
    session = await openSession(home);
    pid = await session.pid();
    const setup = await session.invoke("complete_setup", { input: gymSetup(await freePort()) });
    assert.ok(!("err" in setup), setup.err);
    assert.deepEqual(await session.invoke("local_email_login", OWNER), { ok: true });
    // This PC has seen the guided tour, so it does not start over the workspace.
    await page(() => localStorage.setItem("ombrelin.local.guide", "done"));
    await refreshWorkspace();
    // The main window shows once start-up has finished; until then nothing can be clicked.
    await waitFor(mainWindow, { what: "the main window" });
  });

  after(async () => {
    await session?.close();
    home?.remove();
  });

  test("a reload shows the owner's sidebar and top bar", async () => {
    assert.deepEqual(await texts(".nav-title"), ["Workspace", "Organization"]);
    assert.deepEqual(await texts(".nav-item .nav-label"), OWNER_NAV.map(([label]) => label));
    assert.deepEqual(await texts(".workspace-name"), ["Iron Temple Fitness"]);
    assert.deepEqual(await texts(".workspace-initials"), ["IT"]);
    assert.deepEqual(await texts(".user-card strong, .user-card small"), ["Olu Owner", "Owner"]);
    assert.equal(await page(() => document.querySelector(".breadcrumb strong").textContent), "Overview");
    for (const label of ["Lock", "Lock / switch user", "Minimize window", "Maximize window", "Close window"]) {
      assert.ok(await (await button(label)).isExisting(), label);
    }
  });

  test("each navigation item opens its route", async () => {
    for (const [label, hash] of OWNER_NAV) {
      await (await session.browser.$(`a.nav-item[title="${label}"]`)).click();
      await waitFor(() => page(() => window.location.hash).then((h) => (h === hash ? h : null)), { what: hash });
      await waitFor(() => page(() => document.querySelector(".breadcrumb strong").textContent).then((t) => t === label), {
        what: `the title ${label}`,
      });
      // The page's own heading comes with its screen, which may still be loading.
      const heading = HEADINGS[label] ?? label;
      await waitFor(() => page(() => document.querySelector(".page-area h1")?.textContent ?? null).then((t) => t === heading), {
        what: `the heading ${heading}`,
      });
      assert.deepEqual(await texts(".nav-item.active .nav-label"), [label]);
    }
  });

  test("screenshots of the workspace in both themes", async () => {
    mkdirSync(shots, { recursive: true });
    await (await session.browser.$('a.nav-item[title="Overview"]')).click();
    const main = await waitFor(mainWindow, { what: "the main window" });
    for (const theme of ["light", "dark"]) {
      await page((t) => document.documentElement.setAttribute("data-theme", t), theme);
      const background = await page(() => getComputedStyle(document.body).backgroundColor);
      assert.equal(background, theme === "dark" ? "rgb(30, 35, 45)" : "rgb(234, 240, 247)");
      await frames();
      const file = join(shots, `e2e-workspace-${theme}.png`);
      await waitFor(async () => {
        await run("import", ["-window", main.id, file]);
        return true;
      }, { what: `the ${theme} screenshot` });
    }
    await page(() => document.documentElement.removeAttribute("data-theme"));
  });

  test("the window controls maximise, restore and minimise the real window", async () => {
    assert.equal(await isMaximized(), false);
    await pointerClick("Maximize window");
    await waitFor(isMaximized, { what: "the window to maximise" });
    await waitFor(async () => (await button("Restore window")).isExisting(), { what: "the restore label" });

    await pointerClick("Restore window");
    await waitFor(async () => (await isMaximized()) === false, { what: "the window to restore" });
    await waitFor(async () => (await button("Maximize window")).isExisting(), { what: "the maximise label" });

    await pointerClick("Minimize window");
    await waitFor(async () => (await mainWindow()) === undefined, { what: "the window to minimise" });
    await (await tray(pid)).click("Open Ombrelin");
    await waitFor(mainWindow, { what: "the window to come back" });
  });

  test("Lock shows the sign-in screen and signs the owner out", async () => {
    await (await button("Lock")).click();
    await waitFor(() => page(() => document.querySelector("h1")?.textContent === "Welcome back."), {
      what: "the sign-in screen",
    });
    assert.equal(await page(() => document.querySelector("nav.nav-section")), null);
    assert.equal((await session.invoke("app_status", {})).ok.user, null);
    await run("import", ["-window", (await mainWindow()).id, join(shots, "e2e-locked.png")]);
  });
});
