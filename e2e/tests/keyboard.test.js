// The keyboard as a desktop really sends it: real X key events from xdotool
// at the smallest window (960 × 640) with the largest text (130 %). Shift+Tab
// comes as GTK's ISO_Left_Tab, which the web view reports without a key name.

import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { freshHome, openSession, waitFor } from "../support/harness.js";
import { focusedIn, focusIs as waitForFocus, pressKeys, typeText } from "../support/keyboard.js";
import { screen, shots } from "../support/screen.js";
import { OWNER } from "../support/harness.js";
import { execFile } from "node:child_process";
import { promisify } from "node:util";

const run = promisify(execFile);
const TRAINER = { fullName: "Tara Trainer", email: "tara@example.com", role: "TRAINER", password: "Trainer-pass-123" };

describe("the keyboard at 960 × 640 with 130 % text", () => {
  let home;
  let session;
  let windowId;
  let adaId;
  const backupFile = join(shots, "e2e-keyboard-backup.db");

  const { page, invokeOk, setUpGymAsOwner, mainWindow, refreshWorkspace, shoot } = screen({
    session: () => session,
    pid: () => session.pid(),
    prefix: "keyboard",
  });

  const keys = (...names) => pressKeys(windowId, ...names);

  const focused = () => focusedIn(page);
  const focusIs = (what, check) => waitForFocus(page, what, check, 5000);

  const go = async (hash, heading) => {
    await page((h) => (window.location.hash = h), hash);
    await waitFor(() => page((t) => [...document.querySelectorAll("h1, h2")].some((h) => h.textContent.trim() === t), heading), {
      what: heading,
    });
  };

  /** Focuses and presses a button the way its opener would be left focused; within a row holding `rowText` when given. */
  const press = (name, rowText = null) =>
    waitFor(
      () =>
        page(
          (n, r) => {
            const scope = r === null ? document : [...document.querySelectorAll("tr")].find((row) => row.textContent.includes(r));
            const button = [...(scope?.querySelectorAll("button") ?? [])].find(
              (b) => !b.disabled && (b.textContent.trim() === n || b.getAttribute("aria-label") === n),
            );
            if (!button) return false;
            button.focus();
            button.click();
            return true;
          },
          name,
          rowText,
        ),
      { what: `the button ${name}` },
    );

  const dialogOpen = (title) =>
    waitFor(() => page((t) => [...document.querySelectorAll('[role="dialog"] h2')].some((h) => h.textContent.trim() === t), title), {
      what: `the dialog ${title}`,
    });
  const noDialog = () => waitFor(() => page(() => document.querySelector('.modal[role="dialog"]') === null), { what: "the dialog to close" });

  before(async () => {
    home = freshHome();
    home.env.OMBRELIN_AUTOMATION_DIALOG_PATH = backupFile;
    session = await openSession(home);
    await setUpGymAsOwner();
    await invokeOk("create_user", { input: TRAINER });
    adaId = await invokeOk("save_member", { input: { fullName: "Ada Lovelace" } });
    await invokeOk("save_member", { input: { fullName: "Grace Hopper" } });
    const main = await mainWindow();
    windowId = main.id;
    await run("xdotool", ["windowsize", main.id, "960", "640"]);
    await page(() => localStorage.setItem("ombrelin.textScale", "1.3"));
    await refreshWorkspace();
  });

  after(async () => {
    await session?.close();
    home?.remove();
  });

  const staffDialogs = [
    ["Add staff member", () => press("+ Add staff member")],
    [TRAINER.fullName, () => press("Manage", TRAINER.fullName)],
    [`Fingerprint · ${TRAINER.fullName}`, () => press("Fingerprint", TRAINER.fullName)],
  ];

  for (const [title, open] of staffDialogs) {
    test(`Shift+Tab and ISO_Left_Tab stay inside the dialog ${title}; Escape gives the focus back`, async () => {
      await go("#/staff", "Staff");
      await open();
      await dialogOpen(title);
      await page(() => {
        window.__lastKeys = [];
        window.addEventListener("keydown", (event) => window.__lastKeys.push({ key: event.key, code: event.code, shift: event.shiftKey }), true);
      });
      for (const key of ["shift+Tab", "ISO_Left_Tab", "Tab"]) {
        for (let i = 0; i < 6; i += 1) {
          await keys(key);
          const now = await focused();
          assert.equal(now.dialog, title, `${key} #${i + 1} left the dialog for ${now.tag} ${now.name}`);
        }
      }
      // What reached the page: Shift+Tab by its physical key, whatever its name.
      const seen = await page(() => window.__lastKeys.filter((press) => press.key !== "Shift").slice(0, 12));
      assert.equal(seen.length, 12, JSON.stringify(seen));
      assert.ok(seen.every((press) => press.code === "Tab" && press.shift), JSON.stringify(seen));
      await keys("Escape");
      await noDialog();
      const back = await focused();
      assert.equal(back.dialog, null);
      assert.ok(["+ Add staff member", "Manage", "Fingerprint"].includes(back.name), `the focus went to ${back.name}`);
    });
  }

  test("a press on the overlay closes the dialog and the focus stays on its opener", async () => {
    await go("#/staff", "Staff");
    await press("+ Add staff member");
    await dialogOpen("Add staff member");
    const corner = await page(() => {
      const box = document.querySelector(".modal").getBoundingClientRect();
      return { x: Math.round(box.left / 2), y: Math.round(window.innerHeight - 10) };
    });
    await run("xdotool", ["mousemove", "--window", windowId, String(Math.round(corner.x * 1.3)), String(Math.round(corner.y * 1.3)), "click", "1"]);
    await noDialog();
    await focusIs("the focus back on the opener", (now) => now.name === "+ Add staff member");
  });

  test("the tour keeps the keyboard on its card, and Ctrl+5 leaves the overview alone", async () => {
    await go("#/staff", "Staff");
    await press("Dashboard guide");
    await waitFor(() => page(() => /^Step 1 of \d+$/.test(document.querySelector(".tour-progress span")?.textContent ?? "")), {
      what: "the tour",
    });
    const inCard = () => page(() => document.querySelector(".tour-card")?.contains(document.activeElement) ?? false);
    for (const key of ["Tab", "shift+Tab", "ISO_Left_Tab"]) {
      for (let i = 0; i < 5; i += 1) {
        await keys(key);
        assert.ok(await inCard(), `${key} #${i + 1} left the tour card`);
      }
    }
    await keys("ctrl+5");
    await keys("ctrl+8");
    assert.equal(await page(() => window.location.hash), "#/");
    assert.match(await page(() => document.querySelector(".tour-progress span")?.textContent), /^Step 1 of/);
    await keys("Escape");
    await waitFor(() => page(() => document.querySelector(".tour") === null), { what: "the tour to close" });
    assert.equal(await page(() => localStorage.getItem("ombrelin.local.guide")), "skipped");
  });

  test("the shortcuts dialog fits the window and its rows scroll into view by keyboard", async () => {
    await go("#/", "Daily overview");
    assert.equal(await page(() => document.querySelector(".tour") === null), true, "the tour is still open");
    await keys("ctrl+slash");
    await dialogOpen("Keyboard shortcuts");
    assert.equal(await page(() => document.querySelector(".tour") === null), true, "the tour came up over the dialog");
    const measure = () =>
      page(() => {
        const box = document.querySelector(".modal").getBoundingClientRect();
        const body = document.querySelector(".modal-body");
        const rows = [...body.querySelectorAll(".shortcut-row")];
        const area = body.getBoundingClientRect();
        const last = rows[rows.length - 1].getBoundingClientRect();
        return {
          top: box.top,
          bottom: box.bottom,
          height: window.innerHeight,
          scrollTop: body.scrollTop,
          scrolls: body.scrollHeight > body.clientHeight,
          lastShown: last.top >= area.top - 1 && last.bottom <= area.bottom + 1,
          lastText: rows[rows.length - 1].textContent,
        };
      });
    const first = await measure();
    assert.ok(first.top >= 0 && first.bottom <= first.height, `the dialog runs out of the window: ${JSON.stringify(first)}`);
    assert.ok(first.scrolls, "at this size the list is taller than the dialog");
    assert.equal(first.lastShown, false);
    await shoot("shortcuts");

    await keys("Page_Down");
    await waitFor(async () => (await measure()).scrollTop > first.scrollTop, { what: "Page Down to scroll" });
    await keys("Home");
    await waitFor(async () => (await measure()).scrollTop === 0, { what: "Home to scroll back" });
    await keys("space");
    await waitFor(async () => (await measure()).scrollTop > 0, { what: "Space to scroll" });
    await keys("End");
    await waitFor(async () => (await measure()).lastShown, { what: "End to show the last row" });
    assert.match((await measure()).lastText, /^Go to Settings/);

    // The body is a Tab stop of its own, where the arrows scroll it too.
    await keys("Home", "Tab", "Tab");
    await focusIs("the list region", (now) => now.dialog === "Keyboard shortcuts" && now.tag === "div");
    await keys("Down", "Down", "Down");
    await waitFor(async () => (await measure()).scrollTop > 0, { what: "the arrows to scroll" });
    for (const key of ["shift+Tab", "ISO_Left_Tab"]) {
      for (let i = 0; i < 4; i += 1) {
        await keys(key);
        assert.equal((await focused()).dialog, "Keyboard shortcuts", `${key} #${i + 1} left the dialog`);
      }
    }
    await keys("Escape");
    await noDialog();
  });

  test("the opening-hours time picker works by keyboard", async () => {
    await go("#/settings/hours", "Opening hours");
    const picker = await waitFor(
      () =>
        page(() => {
          const button = document.querySelector(".picker-time:not([disabled])");
          button?.focus();
          return button?.getAttribute("aria-label");
        }),
      { what: "an opening time" },
    );
    const [, day, hour, minute] = /^(.*): (\d\d):(\d\d)$/.exec(picker);
    await keys("Return");
    await focusIs("the chosen hour", (now) => now.dialog === "Choose time" && now.name === hour);
    const nextHour = String((Number(hour) + 1) % 24).padStart(2, "0");
    await keys("Down");
    await focusIs("the next hour", (now) => now.name === nextHour);
    await keys("Return");
    await focusIs("the chosen minute", (now) => now.dialog === "Choose time" && now.name === minute);
    const nextMinute = String((Number(minute) + 5) % 60).padStart(2, "0");
    await keys("Down", "Return");
    await focusIs("the picker's button again", (now) => now.dialog === null && now.name === `${day}: ${nextHour}:${nextMinute}`);

    await keys("Return");
    await focusIs("the hour list", (now) => now.dialog === "Choose time");
    await keys("Escape");
    await focusIs("the button after Escape", (now) => now.dialog === null && now.name === `${day}: ${nextHour}:${nextMinute}`);
  });

  test("a settings section chosen by keyboard comes into view with its heading focused", async () => {
    await go("#/settings/profile", "Gym profile");
    await page(() => [...document.querySelectorAll(".settings-nav-link")].find((link) => link.textContent.includes("Backups")).focus());
    await keys("Return");
    await focusIs("the section heading", (now) => now.tag === "h2" && now.name === "Backups & recovery");
    const top = await page(() => document.activeElement.getBoundingClientRect().top);
    const height = await page(() => window.innerHeight);
    assert.ok(top >= 0 && top < height / 2, `the heading is at ${top} of ${height}`);
  });

  test("Enter in the owner password confirms the restore dialog", async () => {
    await go("#/settings/backups", "Backups & recovery");
    await press("Back up now");
    await waitFor(() => page(() => /Backup saved/.test(document.body.innerText)), { what: "the backup" });
    await press("Restore from a backup");
    await dialogOpen("Restore from a backup");
    await page(() => document.querySelector('[role="dialog"] input[autocomplete="current-password"]').focus());
    await typeText(windowId, "not-the-password");
    await keys("Return");
    await waitFor(() => page(() => document.querySelector('[role="dialog"] [role="alert"]')?.textContent === "Incorrect owner password."), {
      what: "the refusal, from Enter",
    });
    for (const key of ["shift+Tab", "ISO_Left_Tab"]) {
      for (let i = 0; i < 5; i += 1) {
        await keys(key);
        assert.equal((await focused()).dialog, "Restore from a backup", `${key} #${i + 1} left the dialog`);
      }
    }
    await keys("Escape");
    await noDialog();
  });

  test("the restore dialog opens with the keyboard in its owner password field", async () => {
    await go("#/settings/backups", "Backups & recovery");
    await page(() => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Restore from a backup").focus());
    await keys("Return");
    await dialogOpen("Restore from a backup");
    await focusIs("the owner password field", (now) => now.dialog === "Restore from a backup" && now.tag === "input" && now.type === "password");
    // What is typed next goes into it, with no Tab first.
    await typeText(windowId, "typed-at-once");
    // (after what an earlier opening left in it)
    await waitFor(() => page(() => document.querySelector('[role="dialog"] input[autocomplete="current-password"]').value.endsWith("typed-at-once")), {
      what: "the password typed into its field",
    });
    await shoot("restore-dialog");
    await keys("Escape");
    await noDialog();
  });

  test("Down in the members search moves to the results and Enter opens the member", async () => {
    await go("#/", "Daily overview");
    await keys("ctrl+f");
    await focusIs("the members search", (now) => now.name === "Search members");
    await typeText(windowId, "Grace");
    await waitFor(() => page(() => document.querySelectorAll(".members-table tbody tr[data-index]").length === 1), {
      what: "one result",
    });
    await keys("Down");
    await focusIs("the first result", (now) => now.tag === "tr" && now.name.includes("Grace Hopper"));
    await keys("Return");
    await waitFor(() => page(() => /^#\/members\/.+/.test(window.location.hash)), { what: "the profile" });
    await focusIs("the profile's heading", (now) => now.tag === "h1" && now.name === "Grace Hopper");
  });

  test("a screen chosen by its shortcut takes the focus to its heading; the skip link leads to the content", async () => {
    await go("#/", "Daily overview");
    await keys("ctrl+8");
    await focusIs("the staff heading", (now) => now.tag === "h1" && now.name === "Staff");
    await keys("Tab");
    await focusIs("the screen's first control", (now) => now.name === "+ Add staff member");

    await refreshWorkspace();
    await keys("Tab");
    await focusIs("the skip link", (now) => now.name === "Skip to content");
    await shoot("skip-link");
    await keys("Return");
    await focusIs("the staff heading again", (now) => now.tag === "h1" && now.name === "Staff");
  });

  test("after a receipt opened from Take payment closes, the focus stays on the screen", async () => {
    const monthly = (await invokeOk("list_packages", { includeInactive: false })).find((item) => item.name === "Monthly");
    await invokeOk("assign_package", { input: { memberId: adaId, packageId: monthly.id, payNow: false } });
    await go("#/payments?status=PENDING", "Payments");
    await press("Take payment", "Ada Lovelace");
    await dialogOpen("Take payment");
    await focusIs("a field of the dialog", (now) => now.dialog === "Take payment" && now.tag === "select");
    await keys("Return");
    await waitFor(() => page(() => [...document.querySelectorAll('[role="dialog"] h2')].some((h) => h.textContent.startsWith("Receipt "))), {
      what: "the receipt",
    });
    await keys("Escape");
    await noDialog();
    await focusIs("somewhere on the screen, not the page body", (now) => now.dialog === null && now.tag !== "body");
    await keys("Tab");
    await focusIs("the next control of the screen", (now) => now.tag !== "body" && now.name !== "Skip to content");
  });

  test("after Lock the sign-in screen has the focus on the email, and signs in by keyboard", async () => {
    await go("#/", "Daily overview");
    await keys("ctrl+l");
    await waitFor(() => page(() => document.querySelector("h1")?.textContent === "Welcome back."), { what: "the sign-in screen" });
    await focusIs("the email field", (now) => now.tag === "input" && (now.name === "" || now.name === "Email address"));
    assert.equal(await page(() => document.activeElement.type), "email");
    await typeText(windowId, OWNER.email);
    await keys("Tab");
    await typeText(windowId, OWNER.password);
    await keys("Return");
    await waitFor(() => page(() => document.querySelector("nav.nav-section") !== null), { what: "the workspace again" });
  });
});
