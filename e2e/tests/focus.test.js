// Where the keyboard and the user's eyes are after an action: errors come
// into view on the field they are about, a pressed button keeps the focus
// while it is disabled, the tour hands the focus back, a control that leaves
// the page with a reload hands the focus to its neighbour, and toasts keep
// clear of what the user works with. Real X keys from xdotool; the smallest
// window (960 × 640) at the largest text (130 %), and 1280 × 820 where it
// matters.

import assert from "node:assert/strict";
import { execFile, execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { promisify } from "node:util";
import { after, before, describe, test } from "node:test";
import { freshHome, gymSetup, OWNER, openSession, PROGRAM, waitFor } from "../support/harness.js";
import { focusedIn, focusIs, pressKeys, typeText } from "../support/keyboard.js";
import { screen } from "../support/screen.js";
import { localNow } from "../support/terminal.js";

const run = promisify(execFile);
const TRAINER = { fullName: "Tara Trainer", email: "tara@example.com", role: "TRAINER", password: "Trainer-pass-123" };

/** Focuses the first enabled button or link named `name` (within a row holding `rowText` when given). */
const focusControl = (page, name, rowText = null) =>
  waitFor(
    () =>
      page(
        (n, r) => {
          const scope = r === null ? document : [...document.querySelectorAll("tr")].find((row) => row.textContent.includes(r));
          const control = [...(scope?.querySelectorAll("button, a[href]") ?? [])].find(
            (b) => !b.disabled && (b.textContent.trim() === n || b.getAttribute("aria-label") === n),
          );
          control?.focus();
          return control !== undefined && document.activeElement === control;
        },
        name,
        rowText,
      ),
    { what: `the control ${name}` },
  );

/** Focuses the field labelled `label` (its label text starts with it). */
const focusField = (page, label) =>
  waitFor(
    () =>
      page((l) => {
        const label = [...document.querySelectorAll("label")].find((candidate) => candidate.textContent.trim().startsWith(l));
        const field =
          (label?.htmlFor ? document.getElementById(label.htmlFor) : label?.querySelector("input, select, textarea")) ??
          document.querySelector(`[aria-label="${l}"]`);
        field?.focus();
        return field !== null && field !== undefined && document.activeElement === field;
      }, label),
    { what: `the field ${label}` },
  );

/** Types into the field labelled `label` and waits until the page has it all, so no key reaches the next field. */
async function typeInto(page, windowId, label, text) {
  await focusField(page, label);
  await typeText(windowId, text);
  await waitFor(() => page((t) => document.activeElement?.value?.endsWith(t), text), { what: `${label} to hold what was typed` });
}

/** The shown error line: its text, whether it lies inside the window, and its role. */
const errorLine = (page) =>
  page(() => {
    const alert = [...document.querySelectorAll('.alert[role="alert"]')].pop();
    if (!alert) return null;
    const box = alert.getBoundingClientRect();
    return { text: alert.textContent, top: box.top, bottom: box.bottom, height: window.innerHeight };
  });
// Zoomed boxes land between pixels.
const inView = (line) => line !== null && line.top >= -0.5 && line.bottom <= line.height + 0.5;

/** Waits for the error line to show inside the window; the failure says where it is. */
async function errorInView(page, what) {
  let last = null;
  try {
    await waitFor(async () => inView((last = await errorLine(page))), { what, timeout: 8000 });
  } catch (failure) {
    const focus = await focusedIn(page);
    throw new Error(`${failure.message}; the error line is ${JSON.stringify(last)}, the focus on ${JSON.stringify(focus)}`);
  }
  return last;
}

/** How much of what the user works with the toasts cover, in square pixels. */
const toastCover = (page) =>
  page(() => {
    const toasts = [...document.querySelectorAll(".toast")].map((t) => t.getBoundingClientRect());
    const area = (a, b) =>
      Math.max(0, Math.min(a.right, b.right) - Math.max(a.left, b.left)) * Math.max(0, Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top));
    const cover = (element) => (element ? toasts.reduce((sum, t) => sum + area(t, element.getBoundingClientRect()), 0) : 0);
    const sum = (elements) => [...elements].reduce((total, element) => total + cover(element), 0);
    const active = document.activeElement;
    const dialog = [...document.querySelectorAll('.modal[aria-modal="true"]')].pop();
    return {
      toasts: toasts.length,
      focused: active && active !== document.body ? cover(active) : 0,
      row: sum(active?.closest("tr")?.querySelectorAll("button") ?? []),
      invalid: sum(document.querySelectorAll('[aria-invalid="true"]')),
      dialog: dialog ? cover(dialog.querySelector(".modal-head")) + sum(dialog.querySelectorAll("button")) : 0,
    };
  });

/**
 * Samples every frame, from now on, what the toasts cover of the top dialog: its title, every control and label,
 * and what it shows to be read (a receipt's paper). `dialogCover` gives the worst frame and how many frames had a
 * dialog beside shown toasts, or toasts waiting unseen.
 */
const watchDialogCover = (page) =>
  page(() => {
    window.__dialogCover = { worst: 0, frames: 0, waited: 0, toasts: 0, at: null };
    window.__stopDialogCover = false;
    const area = (a, b) =>
      Math.max(0, Math.min(a.right, b.right) - Math.max(a.left, b.left)) * Math.max(0, Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top));
    const parts = ".modal-head, label, .field-label, legend, input, select, textarea, button, [data-keep-clear]";
    const tick = () => {
      const seen = window.__dialogCover;
      const dialog = [...document.querySelectorAll('.modal[aria-modal="true"]')].pop();
      const all = document.querySelectorAll(".toast");
      const toasts = [...all].map((t) => t.getBoundingClientRect()).filter((box) => box.width > 0);
      if (dialog && all.length > 0) {
        seen.toasts = Math.max(seen.toasts, all.length);
        if (toasts.length === 0) seen.waited += 1;
        else seen.frames += 1;
        for (const part of dialog.querySelectorAll(parts)) {
          const box = part.getBoundingClientRect();
          const covered = toasts.reduce((sum, toast) => sum + area(toast, box), 0);
          if (covered > seen.worst) {
            const name = (part.getAttribute("aria-label") ?? part.textContent ?? "").trim().slice(0, 40);
            seen.worst = covered;
            seen.at = { part: `${part.tagName.toLowerCase()} ${name}`, box: [box.left, box.top, box.right, box.bottom].map(Math.round) };
          }
        }
      }
      if (!window.__stopDialogCover) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
const dialogCover = (page) =>
  page(() => {
    window.__stopDialogCover = true;
    return window.__dialogCover;
  });
const dialogFrames = (page) => page(() => window.__dialogCover.frames + window.__dialogCover.waited);

/** Opens the screen at `hash` in the page and waits for its `heading`. */
const openScreen = (page) => async (hash, heading) => {
  await page((h) => (window.location.hash = h), hash);
  await waitFor(() => page((t) => [...document.querySelectorAll("h1, h2")].some((h) => h.textContent.trim() === t), heading), {
    what: heading,
  });
};

/** Waits on the page's dialogs (by their whole title, or its start), and clears its toasts. */
const dialogWaits = (page, { titleStartsWith = false } = {}) => ({
  dialogOpen: (title) =>
    waitFor(
      () =>
        page(
          (t, start) => [...document.querySelectorAll('[role="dialog"] h2')].some((h) => (start ? h.textContent.trim().startsWith(t) : h.textContent.trim() === t)),
          title,
          titleStartsWith,
        ),
      { what: `the dialog ${title}` },
    ),
  noDialog: () => waitFor(() => page(() => document.querySelector('.modal[role="dialog"]') === null), { what: "the dialog to close" }),
  dismissToasts: () => page(() => document.querySelectorAll(".toast-dismiss").forEach((b) => b.click())),
});

describe("the setup wizard's errors, from a fresh data folder", () => {
  let home;
  let session;
  let windowId;
  const chosen = () => join(home.config, "chosen.db");
  const { page, mainWindow, shoot } = screen({ session: () => session, pid: () => session.pid(), prefix: "focus" });
  const keys = (...names) => pressKeys(windowId, ...names);

  /** Sizes the window and the text, then shows the wizard afresh. */
  async function wizardAt([width, height], scale) {
    await run("xdotool", ["windowsize", windowId, String(width), String(height)]);
    await page((s) => localStorage.setItem("ombrelin.textScale", String(s)), scale);
    await session.browser.refresh();
    await waitFor(
      () =>
        page(
          (w, h, s) =>
            document.querySelector("h1")?.textContent === "Gym details" &&
            Math.abs(window.innerWidth * s - w) <= 2 &&
            Math.abs(window.innerHeight * s - h) <= 2,
          width,
          height,
          scale,
        ),
      { what: `the wizard at ${width}x${height} and ${scale * 100} %` },
    );
    // The wizard gives its first field the keyboard once it is shown; a control focused before that would lose it.
    await waitFor(() => page(() => document.activeElement?.matches("form input, form select, form textarea") === true), {
      what: "the wizard's first field to take the keyboard",
    });
  }

  const type = (label, text) => typeInto(page, windowId, label, text);

  async function fillStepOne(phone) {
    await type("Gym name", "Iron Temple");
    await type("Owner name", "Olu Owner");
    await type("Sign-in email", OWNER.email);
    await type("Phone number", phone);
  }

  before(async () => {
    home = freshHome();
    home.env.OMBRELIN_AUTOMATION_DIALOG_PATH = join(home.config, "chosen.db");
    session = await openSession(home);
    windowId = (await mainWindow()).id;
  });

  after(async () => {
    await session?.close();
    home?.remove();
  });

  test("1280 × 820: a refused phone and a file that is not a backup show their error in the window", async () => {
    await wizardAt([1280, 820], 1);
    await fillStepOne("12345");
    await keys("Return");
    await errorInView(page, "the phone error in the window");
    assert.equal((await errorLine(page)).text, "Enter a valid phone number for the selected country.");
    await focusIs(page, "the phone field", (now) => now.type === "tel");
    assert.equal(await page(() => document.activeElement.getAttribute("aria-invalid")), "true");
    await shoot("wizard-phone-1280");

    writeFileSync(chosen(), "notes, not a backup\n");
    await focusControl(page, "Restore from a backup file instead");
    await keys("Return");
    // One read per try: the line may be redrawn between two reads.
    const refusal = await waitFor(
      async () => {
        const line = await errorLine(page);
        return line !== null && line.text.length > 0 && line.text !== "Enter a valid phone number for the selected country." && line;
      },
      { what: "the restore's refusal" },
    );
    assert.ok(inView(refusal), JSON.stringify(refusal));
    await focusIs(page, "the restore button, not the page", (now) => now.name === "Restore from a backup file instead");
  });

  test("960 × 640 at 130 %: a short password's error is in the window, on the password field", async () => {
    await wizardAt([960, 640], 1.3);
    await fillStepOne("0771234567");
    await keys("Return");
    await waitFor(() => page(() => document.querySelector("h1")?.textContent === "Zorivar email access"), { what: "step 2" });
    await type("Password", "12345");
    await type("Confirm password", "12345");
    await keys("Return");
    await errorInView(page, "the password error in the window");
    assert.equal((await errorLine(page)).text, "Use a password of at least 6 characters.");
    await focusIs(page, "the password field", (now) => now.tag === "input" && now.type === "password");
    await shoot("wizard-password-960");
  });

  /** The focused field's border and the danger colour of the theme, as the page draws them. */
  const focusedBorder = (theme) =>
    page((t) => {
      document.documentElement.setAttribute("data-theme", t);
      const probe = document.createElement("span");
      probe.style.color = "var(--danger)";
      document.body.append(probe);
      const danger = getComputedStyle(probe).color;
      probe.remove();
      const field = document.activeElement;
      const style = getComputedStyle(field);
      const back = getComputedStyle(field).backgroundColor;
      return { border: style.borderTopColor, danger, back };
    }, theme);

  const rgb = (text) => text.match(/[\d.]+/g).slice(0, 3).map(Number);
  const contrast = (a, b) => {
    const lum = (c) => {
      const [r, g, bl] = rgb(c).map((v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4));
      return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
    };
    const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
    return (x + 0.05) / (y + 0.05);
  };

  test("960 × 640 at 130 %: a one-letter owner name is refused on step 1, on its field, focused and red in both themes", async () => {
    await wizardAt([960, 640], 1.3);
    await type("Gym name", "Iron Temple");
    await type("Owner name", "a");
    await type("Sign-in email", OWNER.email);
    await type("Phone number", "0771234567");
    await keys("Return");
    await errorInView(page, "the owner name's error in the window");
    assert.equal(await page(() => document.querySelector("h1").textContent), "Gym details");
    assert.equal((await errorLine(page)).text, "Enter the owner's name.");
    await focusIs(page, "the owner name field", (now) => now.tag === "input" && now.type === null);
    const placed = await page(() => {
      const field = document.activeElement;
      const line = document.getElementById(field.getAttribute("aria-describedby"));
      const fieldBox = field.getBoundingClientRect();
      const lineBox = line.getBoundingClientRect();
      return {
        invalid: field.getAttribute("aria-invalid"),
        label: field.closest("label").textContent,
        gap: lineBox.top - fieldBox.bottom,
        fieldInView: fieldBox.top >= 0 && fieldBox.bottom <= window.innerHeight,
      };
    });
    assert.equal(placed.invalid, "true");
    assert.equal(placed.label, "Owner name");
    assert.ok(placed.gap >= 0 && placed.gap < 24, `the error line stands right under the field: ${JSON.stringify(placed)}`);
    assert.ok(placed.fieldInView, JSON.stringify(placed));
    // Focused and refused: the border is the danger colour, readable on the field, in both themes.
    for (const theme of ["light", "dark"]) {
      // Colours change with an easing: the border settles on its colour.
      let drawn;
      await waitFor(async () => (drawn = await focusedBorder(theme)).border === drawn.danger, { timeout: 3000 }).catch(() => {});
      assert.equal(drawn.border, drawn.danger, `${theme}: ${JSON.stringify(drawn)}`);
      assert.ok(contrast(drawn.border, drawn.back) >= 4.5, `${theme}: ${JSON.stringify(drawn)}`);
    }
    await page(() => document.documentElement.removeAttribute("data-theme"));
    await shoot("wizard-owner-name-960");
  });

  test("960 × 640 at 130 %: the phone's error stands right under the phone field", async () => {
    await wizardAt([960, 640], 1.3);
    await fillStepOne("12345");
    await keys("Return");
    await errorInView(page, "the phone error in the window");
    const placed = await page(() => {
      const phone = document.querySelector('input[type="tel"]').getBoundingClientRect();
      const line = document.getElementById("setup-error").getBoundingClientRect();
      return { gap: line.top - phone.bottom, overlap: line.left < phone.right && line.right > phone.left };
    });
    assert.ok(placed.gap >= 0 && placed.gap < 24 && placed.overlap, JSON.stringify(placed));
    await shoot("wizard-phone-960");
  });

  test("960 × 640 at 130 %: after a restore the sign-in screen starts at its top", async () => {
    // A real backup, made by the headless driver from a gym of its own.
    const folder = mkdtempSync(join(tmpdir(), "ombrelin-e2e-source-"));
    try {
      const lines = [
        { cmd: "complete_setup", args: { input: gymSetup(38997) } },
        { cmd: "create_backup", args: { path: chosen() } },
      ];
      const answer = execFileSync(join(dirname(PROGRAM), "ombrelinctl"), ["--data-dir", folder], {
        input: lines.map((line) => `${JSON.stringify(line)}\n`).join(""),
        encoding: "utf8",
      });
      assert.ok(!answer.includes('"err"'), answer);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
    await wizardAt([960, 640], 1.3);
    // Scrolled down to the restore button, as the user would be.
    await focusControl(page, "Restore from a backup file instead");
    await keys("Return");
    // A restore replaces the whole database: on a busy machine it takes a while. A refusal ends the wait at once.
    const shown = await waitFor(
      () =>
        page(() => {
          if (document.querySelector("h1")?.textContent === "Welcome back.") return "sign-in";
          const refusal = document.querySelector('.alert[role="alert"]')?.textContent;
          return refusal ? `a refusal: ${refusal}` : null;
        }),
      { what: "the sign-in screen", timeout: 60000 },
    );
    assert.equal(shown, "sign-in");
    const where = () =>
      page(() => {
        const bar = document.querySelector(".window-title-bar")?.getBoundingClientRect().bottom ?? 0;
        const content = document.querySelector(".app-content");
        const tools = document.querySelector(".auth-tools");
        if (!content || !tools) return null;
        return {
          scrolled: content.scrollTop + (document.scrollingElement?.scrollTop ?? 0),
          switchTop: tools.getBoundingClientRect().top,
          bar,
        };
      });
    const placed = await waitFor(where, { what: "the sign-in screen drawn whole" });
    assert.equal(placed.scrolled, 0, JSON.stringify(placed));
    assert.ok(placed.switchTop >= placed.bar, JSON.stringify(placed));
    await shoot("signin-after-restore-960");
  });
});

describe("the workspace at 960 × 640 with 130 % text", () => {
  let home;
  let session;
  let windowId;
  let gatewayPort;
  const { page, invokeOk, setUpGymAsOwner, mainWindow, resize, shoot } = screen({
    session: () => session,
    pid: () => session.pid(),
    prefix: "focus",
  });
  const keys = (...names) => pressKeys(windowId, ...names);

  const go = openScreen(page);
  const { dialogOpen, noDialog, dismissToasts } = dialogWaits(page);
  const toastShown = (pattern) =>
    waitFor(() => page((p) => [...document.querySelectorAll(".toast")].some((t) => new RegExp(p).test(t.textContent)), pattern), {
      what: `the toast ${pattern}`,
    });
  /** Opens the trainer's Manage dialog and saves it, all by keys, until its toast shows and the dialog has closed. */
  const saveTrainerByKeyboard = async () => {
    await go("#/staff", "Staff");
    await focusControl(page, "Manage", TRAINER.fullName);
    await keys("Return");
    await dialogOpen(TRAINER.fullName);
    await focusControl(page, "Save");
    await keys("Return");
    await toastShown("Staff member updated");
    await noDialog();
  };
  const bodyText = (pattern) =>
    waitFor(() => page((p) => new RegExp(p).test(document.querySelector("main").innerText), pattern), { what: pattern });

  /** After the action the keyboard goes on from where it was: Shift+Tab reaches the control before it in the screen. */
  async function tabGoesOn() {
    await keys("shift+Tab");
    const back = await focusedIn(page);
    assert.ok(await page(() => document.querySelector("main").contains(document.activeElement)), JSON.stringify(back));
  }

  before(async () => {
    home = freshHome();
    home.env.OMBRELIN_AUTOMATION_DIALOG_PATH = join(home.config, "chosen.ombrelin");
    session = await openSession(home);
    await setUpGymAsOwner();
    gatewayPort = (await invokeOk("get_settings", {})).gatewayPort;
    await invokeOk("create_user", { input: TRAINER });
    const ada = await invokeOk("save_member", { input: { fullName: "Ada Lovelace" } });
    const monthly = (await invokeOk("list_packages", { includeInactive: false })).find((item) => item.name === "Monthly");
    await invokeOk("assign_package", { input: { memberId: ada, packageId: monthly.id, payNow: false } });
    windowId = (await mainWindow()).id;
    await resize([960, 640], 1.3);
  });

  after(async () => {
    await session?.close();
    home?.remove();
  });

  const pressedButtons = [
    ["Save opening hours", "#/settings/hours", "Opening hours", async () => toastShown("Opening hours saved."), "Save opening hours"],
    ["Back up now", "#/settings/backups", "Backups & recovery", async () => toastShown("Backup saved"), "Back up now"],
    ["Export data", "#/settings/backups", "Backups & recovery", async () => bodyText("^[\\s\\S]*Exported \\d+ members?"), "Export data"],
    [
      "Check for updates",
      "#/settings/updates",
      "App updates",
      async () => bodyText("You have the latest version\\.|Update failed\\."),
      "Check for updates",
    ],
  ];

  for (const [button, hash, heading, done, expected] of pressedButtons) {
    test(`Enter on ${button} leaves the focus on it`, async () => {
      await dismissToasts();
      await go(hash, heading);
      await focusControl(page, button);
      await keys("Return");
      await done();
      await focusIs(page, `the focus on ${expected}`, (now) => now.name === expected);
      await tabGoesOn();
    });
  }

  test("Update sign-in leaves the focus in the emptied password field", async () => {
    await go("#/settings/security", "Account & security");
    await typeInto(page, windowId, "New password", OWNER.password);
    await focusControl(page, "Update sign-in");
    await keys("Return");
    await toastShown("Your sign-in details were updated.");
    await focusIs(page, "the password field", (now) => now.tag === "input");
    await tabGoesOn();
  });

  test("A+ reaching 130 % hands the focus to A−", async () => {
    await go("#/settings/text", "Text size & shortcuts");
    await focusControl(page, "Smaller text");
    await keys("Return");
    await waitFor(() => page(() => document.querySelector(".scale-value")?.textContent === "120%"), { what: "120 %" });
    await focusControl(page, "Larger text");
    await keys("Return");
    await waitFor(() => page(() => document.querySelector(".scale-value")?.textContent === "130%"), { what: "130 %" });
    await focusIs(page, "the step back", (now) => now.name === "Smaller text");
    await tabGoesOn();
    await waitFor(() => page(() => Math.abs(window.innerWidth * 1.3 - 960) <= 2), { what: "the page at 130 % again" });
  });

  test("a refused Save in Manage staff keeps the focus in the dialog", async () => {
    await go("#/staff", "Staff");
    await focusControl(page, "Manage", TRAINER.fullName);
    await keys("Return");
    await dialogOpen(TRAINER.fullName);
    await focusField(page, "Sign-in email");
    await keys("ctrl+a", "BackSpace");
    await focusControl(page, "Save");
    await keys("Return");
    await waitFor(
      () => page(() => document.querySelector('[role="dialog"] [role="alert"]')?.textContent === "Enter a valid sign-in email address."),
      { what: "the refusal" },
    );
    await focusIs(page, "Save, in the dialog", (now) => now.dialog === TRAINER.fullName && now.name === "Save");
    await keys("Escape");
    await noDialog();
  });

  test("after the tour started from Guide the focus is back on Guide; the card is as wide as placed", async () => {
    await go("#/staff", "Staff");
    await focusControl(page, "Dashboard guide");
    await keys("Return");
    await waitFor(() => page(() => document.querySelector(".tour-card") !== null), { what: "the tour" });
    const width = await page(() => document.querySelector(".tour-card").getBoundingClientRect().width);
    assert.ok(Math.abs(width - 340) < 1, `the card is ${width} px wide`);
    await keys("Escape");
    await waitFor(() => page(() => document.querySelector(".tour") === null), { what: "the tour to close" });
    await focusIs(page, "the Guide pill", (now) => now.name === "Dashboard guide");
  });

  test("after the tour replayed from the settings and finished, the settings are back with the focus on Replay", async () => {
    await go("#/settings/getting-started", "Getting started");
    await focusControl(page, "Replay the dashboard guide");
    await keys("Return");
    await waitFor(() => page(() => document.querySelector(".tour-card") !== null), { what: "the tour" });
    const last = await page(() => /of (\d+)$/.exec(document.querySelector(".tour-progress span").textContent)[1]);
    for (let i = 1; i < Number(last); i += 1) await keys("Right");
    await waitFor(() => page((n) => document.querySelector(".tour-progress span")?.textContent === `Step ${n} of ${n}`, last), {
      what: "the last step",
    });
    await page(() => document.querySelector(".tour-card").focus());
    await keys("shift+Tab");
    await focusIs(page, "Finish", (now) => now.name === "Finish");
    await keys("Return");
    await waitFor(() => page(() => document.querySelector(".tour") === null), { what: "the tour to close" });
    await focusIs(page, "Replay, on the settings again", (now) => now.name === "Replay the dashboard guide");
    assert.equal(await page(() => window.location.hash), "#/settings/getting-started");
  });

  test("the notifications list closes when Tab leaves it", async () => {
    await go("#/staff", "Staff");
    await page(() => document.querySelector(".notifications-bar").focus());
    await keys("Return");
    const links = await waitFor(() => page(() => document.querySelectorAll(".notifications-list a").length), { what: "the list" });
    for (let i = 0; i <= links; i += 1) await keys("Tab");
    await waitFor(() => page(() => document.querySelector(".notifications-list") === null), { what: "the list to close" });
  });

  test("toasts after a staff member is updated and added keep clear of the row the focus is on", async () => {
    await dismissToasts();
    await saveTrainerByKeyboard();
    await focusIs(page, "Manage again", (now) => now.name === "Manage");
    const updated = await toastCover(page);
    assert.deepEqual([updated.focused, updated.row], [0, 0], JSON.stringify(updated));
    await shoot("staff-updated-960");

    await dismissToasts();
    await focusControl(page, "+ Add staff member");
    await keys("Return");
    await dialogOpen("Add staff member");
    await typeInto(page, windowId, "Full name", "Dev Desk");
    await typeInto(page, windowId, "Email address", "dev@example.com");
    await typeInto(page, windowId, "Password", "Desk-pass-123");
    await keys("Return");
    await toastShown("Staff member added");
    await focusIs(page, "the new row", (now) => now.name === "Manage" || now.name === "Fingerprint");
    assert.ok(await page(() => document.activeElement.closest("tr").textContent.includes("Dev Desk")));
    const added = await toastCover(page);
    assert.deepEqual([added.focused, added.row], [0, 0], JSON.stringify(added));
  });

  test("an invalid phone in Gym profile: the toast keeps clear of the phone being corrected", async () => {
    await dismissToasts();
    await go("#/settings/profile", "Gym profile");
    await focusField(page, "Phone");
    await keys("ctrl+a");
    await typeInto(page, windowId, "Phone", "12");
    await focusControl(page, "Save profile");
    await keys("Return");
    await toastShown("Enter a valid phone number.");
    await focusIs(page, "the phone field", (now) => now.type === "tel");
    const cover = await toastCover(page);
    assert.deepEqual([cover.focused, cover.invalid], [0, 0], JSON.stringify(cover));
    await shoot("profile-phone-960");
    await dismissToasts();
  });

  // The default size first: the cases after these go on at the smallest.
  for (const [size, scale] of [
    [[1280, 820], 1],
    [[960, 640], 1.3],
  ]) {
    test(`Take payment → Confirm: the Paid toast never lies over a dialog's title, buttons or receipt paper at ${size.join(" × ")} and ${scale * 100} %`, async () => {
      const name = `Pat Payer ${size[0]}`;
      const member = await invokeOk("save_member", { input: { fullName: name } });
      const monthly = (await invokeOk("list_packages", { includeInactive: false })).find((item) => item.name === "Monthly");
      await invokeOk("assign_package", { input: { memberId: member, packageId: monthly.id, payNow: false } });
      // Resized after the sale: the page loads afresh with it, though its screen is the one already shown.
      await resize(size, scale);
      await dismissToasts();
      await go("#/payments?status=PENDING", "Payments");
      await focusControl(page, "Take payment", name);
      await keys("Return");
      await dialogOpen("Take payment");
      // Every frame from the confirmation until the receipt has been shown for a while.
      await watchDialogCover(page);
      await focusIs(page, "a field of the dialog", (now) => now.dialog === "Take payment");
      await keys("Return");
      await toastShown("Paid · receipt R-");
      await waitFor(() => page(() => [...document.querySelectorAll('[role="dialog"] h2')].some((h) => h.textContent.startsWith("Receipt "))), {
        what: "the receipt",
      });
      await waitFor(() => page(() => document.querySelector(".modal [data-keep-clear]") !== null), { what: "the receipt's paper" });
      await waitFor(async () => (await dialogFrames(page)) >= 30, { what: "thirty frames of the receipt with its toast" });
      const cover = await dialogCover(page);
      assert.equal(cover.worst, 0, JSON.stringify(cover));
      await shoot(`receipt-toast-${size[0]}`);
      await keys("Escape");
      await noDialog();
    });
  }

  test("punch toasts keep clear of the desk field being typed in", async () => {
    await dismissToasts();
    const serial = "FOCUS-SIM1";
    const base = `http://127.0.0.1:${gatewayPort}/iclock/cdata?SN=${serial}`;
    await fetch(`${base}&options=all`).then((r) => r.text());
    const overview = await invokeOk("gateway_overview", {});
    const device = overview.devices.find((d) => d.serialNumber === serial);
    await invokeOk("accept_device", { id: device.id, address: device.waitingIp });
    await go("#/attendance", "Attendance");
    await waitFor(() => page(() => {
      const field = document.querySelector("main input[type=search], main input:not([type])");
      field?.focus();
      return field !== null && document.activeElement === field;
    }), { what: "a desk field" });
    for (const user of [10005, 10006]) {
      await fetch(`${base}&table=ATTLOG`, { method: "POST", body: `${user}\t${localNow()}\t0\n` }).then((r) => r.text());
    }
    await waitFor(async () => (await toastCover(page)).toasts >= 2, { what: "two punch toasts" });
    const cover = await toastCover(page);
    assert.equal(cover.focused, 0, JSON.stringify(cover));
    await shoot("punch-toasts-960");
  });

  test("1280 × 820: the staff toast and the profile's phone error keep clear too", async () => {
    await resize([1280, 820], 1);
    await dismissToasts();
    await go("#/settings/profile", "Gym profile");
    await focusField(page, "Phone");
    await keys("ctrl+a");
    await typeInto(page, windowId, "Phone", "12");
    await focusControl(page, "Save profile");
    await keys("Return");
    await toastShown("Enter a valid phone number.");
    const cover = await toastCover(page);
    assert.deepEqual([cover.focused, cover.invalid], [0, 0], JSON.stringify(cover));
    await shoot("profile-phone-1280");
    await dismissToasts();
    await saveTrainerByKeyboard();
    const updated = await toastCover(page);
    assert.deepEqual([updated.focused, updated.row], [0, 0], JSON.stringify(updated));
    await shoot("staff-updated-1280");
  });
});

describe("at 960 × 640 with 130 % text the keyboard stays on the screen and toasts keep off dialogs", () => {
  let home;
  let session;
  let windowId;
  let gatewayPort;
  const { page, invokeOk, setUpGymAsOwner, mainWindow, resize, shoot } = screen({
    session: () => session,
    pid: () => session.pid(),
    prefix: "focus-kept",
  });
  const keys = (...names) => pressKeys(windowId, ...names);
  const go = openScreen(page);
  const { dialogOpen, noDialog, dismissToasts } = dialogWaits(page, { titleStartsWith: true });
  /** The focused control: its name, the text of its row, and whether it lies wholly inside the window. */
  const focusedPlace = () =>
    page(() => {
      const active = document.activeElement;
      const box = active.getBoundingClientRect();
      return {
        name: (active.getAttribute("aria-label") ?? active.textContent ?? "").trim(),
        tag: active.tagName.toLowerCase(),
        row: active.closest("tr")?.textContent ?? null,
        inView: box.height > 0 && box.top >= -0.5 && box.bottom <= window.innerHeight + 0.5,
      };
    });
  /** The page area that scrolls a screen's list. */
  const scrollList = (to) =>
    page((where) => {
      const area = document.querySelector("main.page-area");
      area.scrollTop = where === "end" ? area.scrollHeight : where;
      return area.scrollTop;
    }, to);
  /** Scrolls a long list down from its top until the row holding `text` is drawn. */
  const drawRowOf = async (text) => {
    await scrollList(0);
    await waitFor(
      () =>
        page((t) => {
          if ([...document.querySelectorAll("tr")].some((row) => row.textContent.includes(t))) return true;
          const area = document.querySelector("main.page-area");
          area.scrollTop += area.clientHeight / 2;
          return false;
        }, text),
      { what: `the row of ${text}` },
    );
  };
  const atEnd = () =>
    page(() => {
      const area = document.querySelector("main.page-area");
      return area.scrollTop + area.clientHeight >= area.scrollHeight - 2;
    });
  const frames = (n) =>
    session.browser.executeAsync((count, done) => {
      const step = (left) => (left === 0 ? done() : requestAnimationFrame(() => step(left - 1)));
      step(count);
    }, n);
  const punchBase = (serial) => `http://127.0.0.1:${gatewayPort}/iclock/cdata?SN=${serial}`;
  const punch = (serial, users) =>
    fetch(`${punchBase(serial)}&table=ATTLOG`, {
      method: "POST",
      body: users.map((user) => `${user}\t${localNow()}\t0\n`).join(""),
    }).then((r) => r.text());

  before(async () => {
    home = freshHome();
    session = await openSession(home);
    await setUpGymAsOwner();
    gatewayPort = (await invokeOk("get_settings", {})).gatewayPort;
    const monthly = (await invokeOk("list_packages", { includeInactive: false })).find((item) => item.name === "Monthly");
    // A list longer than the window: paid plans, Ben's among them, and Ada's unpaid one at the end.
    for (let n = 1; n <= 36; n += 1) {
      const id = await invokeOk("save_member", { input: { fullName: `Member ${String(n).padStart(2, "0")}` } });
      await invokeOk("assign_package", { input: { memberId: id, packageId: monthly.id, payNow: true, method: "CASH" } });
    }
    const ben = await invokeOk("save_member", { input: { fullName: "Ben Carter" } });
    await invokeOk("assign_package", { input: { memberId: ben, packageId: monthly.id, payNow: true, method: "CASH" } });
    const ada = await invokeOk("save_member", { input: { fullName: "Ada Lovelace" } });
    await invokeOk("assign_package", { input: { memberId: ada, packageId: monthly.id, payNow: false } });
    windowId = (await mainWindow()).id;
    await resize([960, 640], 1.3);
  });

  after(async () => {
    await session?.close();
    home?.remove();
  });

  test("signing in lands on the workspace's heading", async () => {
    await go("#/staff", "Staff");
    await focusControl(page, "Lock");
    await keys("Return");
    await waitFor(() => page(() => document.querySelector("h1")?.textContent === "Welcome back."), { what: "the sign-in screen" });
    await typeInto(page, windowId, "Email address", OWNER.email);
    await typeInto(page, windowId, "Password", OWNER.password);
    await keys("Return");
    await waitFor(() => page(() => document.querySelector("main.page-area") !== null), { what: "the workspace" });
    await focusIs(page, "the workspace's heading", (now) => now.tag === "h1");
  });

  test("Escape in the notifications list returns to the Notifications button", async () => {
    await go("#/staff", "Staff");
    await waitFor(() => page(() => !document.querySelector(".notifications-bar").disabled), { what: "a notification" });
    await page(() => document.querySelector(".notifications-bar").focus());
    await keys("Return");
    await waitFor(() => page(() => document.querySelectorAll(".notifications-list a").length > 0), { what: "the list" });
    await keys("Tab");
    await focusIs(page, "an entry of the list", (now) => now.tag === "a");
    await keys("Escape");
    await waitFor(() => page(() => document.querySelector(".notifications-list") === null), { what: "the list to close" });
    await focusIs(page, "the Notifications button", (now) => now.name.startsWith("Notifications"));
  });

  test("Void on the payments screen: the focus stays in the voided row", async () => {
    await dismissToasts();
    await go("#/payments", "Payments");
    // Paid in the same second as others, Ben's row may stand anywhere near the top.
    await drawRowOf("Ben Carter");
    await focusControl(page, "Void", "Ben Carter");
    await keys("Return");
    await dialogOpen("Void payment");
    await typeInto(page, windowId, "Reason", "Sold twice");
    await keys("Return");
    await noDialog();
    await waitFor(() => page(() => [...document.querySelectorAll("tr")].some((row) => row.textContent.includes("Sold twice"))), {
      what: "the voided row",
    });
    await focusIs(page, "the voided row's Receipt", (now) => now.name === "Receipt");
    const place = await focusedPlace();
    assert.ok(place.row?.includes("Ben Carter") && place.inView, JSON.stringify(place));
    await shoot("void-row");
  });

  test("Take payment at the end of the list, then closing the receipt: the focus on that row's new Receipt, in view", async () => {
    await dismissToasts();
    await go("#/payments", "Payments");
    await scrollList("end");
    await focusControl(page, "Take payment", "Ada Lovelace");
    await keys("Return");
    await dialogOpen("Take payment");
    await focusIs(page, "a field of the dialog", (now) => now.dialog === "Take payment");
    await keys("Return");
    await dialogOpen("Receipt ");
    await keys("Escape");
    await noDialog();
    await focusIs(page, "the row's Receipt", (now) => now.name === "Receipt");
    await waitFor(async () => (await focusedPlace()).inView, { what: "the Receipt in view" });
    const place = await focusedPlace();
    assert.ok(place.row?.includes("Ada Lovelace"), JSON.stringify(place));
    await shoot("paid-row");
  });

  test("the members list at its end: Ctrl+F brings the search box into view, and a script's scroll holds", async () => {
    await go("#/members", "Members");
    await waitFor(() => page(() => [...document.querySelectorAll("tr")].some((row) => row.textContent.includes("Member 01"))), {
      what: "the list",
    });
    // The whole list may come after its first rows: at its end once it has all come.
    await waitFor(
      async () => {
        await scrollList("end");
        await frames(10);
        return atEnd();
      },
      { what: "the list at its end" },
    );
    await keys("ctrl+f");
    await focusIs(page, "the search box", (now) => now.name === "Search members");
    await waitFor(async () => (await focusedPlace()).inView, { what: "the search box in view" });
    await frames(20);
    const place = await focusedPlace();
    assert.ok(place.inView, JSON.stringify(place));

    await scrollList("end");
    await frames(10);
    await scrollList(120);
    await frames(20);
    const top = await page(() => document.querySelector("main.page-area").scrollTop);
    assert.ok(Math.abs(top - 120) <= 1, `the list is at ${top}`);
  });

  test("a burst of punches never hides a warning behind a check-in", async () => {
    await dismissToasts();
    const serial = "FOCUS-SIM2";
    await fetch(`${punchBase(serial)}&options=all`).then((r) => r.text());
    const overview = await invokeOk("gateway_overview", {});
    const device = overview.devices.find((d) => d.serialNumber === serial);
    await invokeOk("accept_device", { id: device.id, address: device.waitingIp });
    const monthly = (await invokeOk("list_packages", { includeInactive: false })).find((item) => item.name === "Monthly");
    const pia = await invokeOk("save_member", { input: { fullName: "Pia Paid" } });
    await invokeOk("assign_package", { input: { memberId: pia, packageId: monthly.id, payNow: true, method: "CASH" } });
    const nia = await invokeOk("save_member", { input: { fullName: "Nia Noplan" } });
    await invokeOk("link_device_user", { memberId: pia, deviceUserId: "501" });
    await invokeOk("link_device_user", { memberId: nia, deviceUserId: "502" });
    await go("#/staff", "Staff");
    await punch(serial, [501, 502, 901, 902, 903]);
    await waitFor(() => page(() => document.querySelectorAll(".toast").length >= 4), { what: "the burst's toasts" });
    await frames(30);
    const texts = await page(() => [...document.querySelectorAll(".toast .toast-body span")].map((t) => t.textContent));
    assert.ok(texts.includes("Nia Noplan checked in, but: No active plan."), JSON.stringify(texts));
    await dismissToasts();
  });

  /** A terminal of its own, accepted once, whose punches reach the page. */
  let machine = null;
  const acceptedMachine = async () => {
    if (machine) return machine;
    const serial = "FOCUS-SIM3";
    await fetch(`${punchBase(serial)}&options=all`).then((r) => r.text());
    const overview = await invokeOk("gateway_overview", {});
    const device = overview.devices.find((d) => d.serialNumber === serial);
    await invokeOk("accept_device", { id: device.id, address: device.waitingIp });
    machine = serial;
    return machine;
  };

  for (const [size, scale] of [
    [[960, 640], 1.3],
    [[1280, 820], 1],
  ]) {
    test(`punch toasts never lie over a control or label of the Add staff member dialog at ${size.join(" × ")} and ${scale * 100} %`, async () => {
      await resize(size, scale);
      await dismissToasts();
      const serial = await acceptedMachine();
      await go("#/staff", "Staff");
      await focusControl(page, "+ Add staff member");
      await keys("Return");
      await dialogOpen("Add staff member");
      await focusField(page, "Password");
      await watchDialogCover(page);
      await punch(serial, [911]);
      await punch(serial, [912]);
      await punch(serial, [913]);
      await waitFor(() => page(() => window.__dialogCover.toasts >= 3), { what: "three punch toasts" });
      await frames(30);
      const cover = await dialogCover(page);
      assert.equal(cover.worst, 0, JSON.stringify(cover));
      await shoot(`add-staff-punches-${size[0]}`);
      await keys("Escape");
      await noDialog();
    });
  }

  for (const [size, scale] of [
    [[960, 640], 1.3],
    [[1280, 820], 1],
  ]) {
    test(`check-in toasts still up when the sale dialog opens keep off "Paid now" and every control of it at ${size.join(" × ")} and ${scale * 100} %`, async () => {
      await resize(size, scale);
      await dismissToasts();
      const serial = await acceptedMachine();
      const buyer = await invokeOk("save_member", { input: { fullName: `Kim Buyer ${size[0]}` } });
      // Members without a plan: their check-ins warn, and stay 7 s.
      const users = [];
      for (const n of [1, 2, 3]) {
        const member = await invokeOk("save_member", { input: { fullName: `Walk-in ${size[0]}-${n}` } });
        const user = `${size[0]}${n}`;
        await invokeOk("link_device_user", { memberId: member, deviceUserId: user });
        users.push(user);
      }
      await go(`#/members/${buyer}`, `Kim Buyer ${size[0]}`);
      await focusControl(page, "Sell / renew plan");
      await punch(serial, users);
      await waitFor(() => page(() => document.querySelectorAll(".toast").length >= 3), { what: "three check-in toasts" });
      await watchDialogCover(page);
      await keys("Return");
      await dialogOpen("Sell or renew a plan");
      await waitFor(async () => (await dialogFrames(page)) >= 30, { what: "thirty frames of the dialog with the toasts" });
      const cover = await dialogCover(page);
      assert.equal(cover.worst, 0, JSON.stringify(cover));
      assert.ok(await page(() => [...document.querySelectorAll(".modal label")].some((l) => l.textContent.trim() === "Paid now")));
      await shoot(`sale-dialog-check-ins-${size[0]}`);
      await keys("Escape");
      await noDialog();
    });
  }

  /**
   * Samples every frame, from now on, what the toasts cover of the controls of the plan rows that are not on the
   * profile yet: the row a sale adds.
   */
  const watchAddedPlanRow = () =>
    page(() => {
      const before = new Set(document.querySelectorAll(".member-plans-table tbody tr"));
      window.__added = { worst: 0, both: 0, waited: 0, at: null };
      window.__stopAdded = false;
      const area = (a, b) =>
        Math.max(0, Math.min(a.right, b.right) - Math.max(a.left, b.left)) * Math.max(0, Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top));
      const edges = (box) => [box.left, box.top, box.right, box.bottom].map(Math.round);
      const tick = () => {
        const toasts = [...document.querySelectorAll(".toast")].map((t) => t.getBoundingClientRect()).filter((box) => box.width > 0);
        const added = [...document.querySelectorAll(".member-plans-table tbody tr")].filter((row) => !before.has(row));
        // The Price cell and the row's buttons (Cancel).
        const parts = added.flatMap((row) => [...row.querySelectorAll("td.numeric, button")]).map((part) => part.getBoundingClientRect());
        if (added.length > 0 && document.querySelector(".toast-stack")?.style.display === "none") window.__added.waited += 1;
        if (toasts.length > 0 && parts.length > 0) {
          window.__added.both += 1;
          const covered = parts.reduce((sum, part) => sum + toasts.reduce((s, toast) => s + area(toast, part), 0), 0);
          if (covered > window.__added.worst) window.__added = { ...window.__added, worst: covered, at: { toasts: toasts.map(edges), parts: parts.map(edges) } };
        }
        if (!window.__stopAdded) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });

  // The sale starts today: plans sold ahead (and cancelled, so the sale does not renew them) come before its row.
  // Their number puts the new row under the stack's usual corner at each size.
  for (const [size, scale, ahead] of [
    [[960, 640], 1.3, 0],
    [[1280, 820], 1, 8],
  ]) {
    test(`"Plan set" never lies over the Price and Cancel of the plan row the sale adds at ${size.join(" × ")} and ${scale * 100} %`, async () => {
      await resize(size, scale);
      await dismissToasts();
      const monthly = (await invokeOk("list_packages", { includeInactive: false })).find((item) => item.name === "Monthly");
      const name = `Sol Seller ${size[0]}`;
      const member = await invokeOk("save_member", { input: { fullName: name } });
      for (let month = 1; month <= ahead; month += 1) {
        const startDate = `2031-${String(month).padStart(2, "0")}-01`;
        const sold = await invokeOk("assign_package", { input: { memberId: member, packageId: monthly.id, startDate, payNow: false } });
        await invokeOk("cancel_subscription", { id: sold.subscriptionId, reason: "Sold ahead" });
      }
      await go(`#/members/${member}`, name);
      await focusControl(page, "Sell / renew plan");
      await keys("Return");
      await dialogOpen("Sell or renew a plan");
      await focusIs(page, "the package", (now) => now.tag === "select");
      await keys("Down");
      await waitFor(() => page(() => document.activeElement.value !== ""), { what: "a package chosen" });
      await focusField(page, "Amount");
      await watchAddedPlanRow();
      await keys("Return");
      await noDialog();
      await waitFor(() => page(() => [...document.querySelectorAll(".toast")].some((t) => t.textContent.includes("Plan set: "))), {
        what: "the toast Plan set",
      });
      await waitFor(() => page(() => window.__added.both + window.__added.waited >= 30), { what: "thirty frames of the new row with its toast" });
      const added = await page(() => {
        window.__stopAdded = true;
        return window.__added;
      });
      assert.equal(added.worst, 0, JSON.stringify(added));
      await shoot(`plan-set-${size.join("x")}`);
      await dismissToasts();
    });
  }
});

describe("at 960 × 640 with 130 % text a control that leaves the page hands the focus to its neighbour", () => {
  let home;
  let session;
  let windowId;
  let gatewayPort;
  let memberId;
  const MEMBER = "Sam Status";
  const { page, invokeOk, setUpGymAsOwner, mainWindow, resize, shoot } = screen({
    session: () => session,
    pid: () => session.pid(),
    prefix: "focus-stand-in",
  });
  const keys = (...names) => pressKeys(windowId, ...names);
  const go = openScreen(page);
  const { dialogOpen, noDialog, dismissToasts } = dialogWaits(page);
  const rowGone = (text) =>
    waitFor(() => page((t) => ![...document.querySelectorAll("main tr")].some((row) => row.textContent.includes(t)), text), {
      what: `the row of ${text} to leave`,
    });
  /** The focused element: its name and tag, the text of its row, its parent's class, whether it is on the screen and in view. */
  const focusSpot = () =>
    page(() => {
      const active = document.activeElement ?? document.body;
      const box = active.getBoundingClientRect();
      return {
        name: (active.getAttribute("aria-label") ?? active.textContent ?? "").trim().replace(/\s+/g, " ").slice(0, 60),
        tag: active.tagName.toLowerCase(),
        row: active.closest("tr")?.textContent ?? null,
        group: active.parentElement?.className ?? null,
        onScreen: document.querySelector("main")?.contains(active) === true && !active.closest('[role="dialog"]'),
        inView: box.height > 0 && box.top >= -0.5 && box.bottom <= window.innerHeight + 0.5,
      };
    });
  const spotIs = async (what, check) => {
    let last = null;
    try {
      await waitFor(async () => check((last = await focusSpot())), { what, timeout: 8000 });
    } catch (failure) {
      throw new Error(`${failure.message}; the focus is on ${JSON.stringify(last)}`);
    }
    return last;
  };
  /**
   * After the action the focus is on the screen where `check` wants it, in view, and the next Tab goes on to a
   * control of the screen; without a stand-in the focus would be on the page and Tab would start again at the top.
   */
  async function focusStandsIn(what, check, shot) {
    await spotIs(what, (now) => now.onScreen && now.tag !== "body" && check(now));
    await waitFor(async () => (await focusSpot()).inView, { what: `${what}, in view` });
    if (shot) await shoot(shot);
    await dismissToasts();
    await keys("Tab");
    await spotIs("the next control of the screen", (now) => now.onScreen && now.tag !== "body" && now.name !== "Skip to content");
  }
  const handshake = (serial) => fetch(`http://127.0.0.1:${gatewayPort}/iclock/cdata?SN=${serial}&options=all`).then((r) => r.text());

  before(async () => {
    home = freshHome();
    session = await openSession(home);
    await setUpGymAsOwner();
    gatewayPort = (await invokeOk("get_settings", {})).gatewayPort;
    // Listed by price: Day pass, Monthly, Quarterly, Yearly.
    for (const [name, price] of [["Day pass", 500], ["Quarterly", 14000], ["Yearly", 50000]]) {
      await invokeOk("save_package", { input: { name, price, durationValue: 1, durationUnit: "MONTHS" } });
    }
    const monthly = (await invokeOk("list_packages", { includeInactive: false })).find((item) => item.name === "Monthly");
    for (const fullName of ["Una Unpaid", "Vic Unpaid", "Wes Unpaid"]) {
      const id = await invokeOk("save_member", { input: { fullName } });
      await invokeOk("assign_package", { input: { memberId: id, packageId: monthly.id, payNow: false } });
    }
    memberId = await invokeOk("save_member", { input: { fullName: MEMBER } });
    // Listed in the order they first called: the one to accept, the one to dismiss, one that keeps waiting.
    for (const serial of ["FOCUS-ACCEPT", "FOCUS-DISMISS", "FOCUS-WAIT"]) await handshake(serial);
    windowId = (await mainWindow()).id;
    await resize([960, 640], 1.3);
  });

  after(async () => {
    await session?.close();
    home?.remove();
  });

  test('retiring a package with "Show retired" off: the focus on the Edit of the row that took its place', async () => {
    await dismissToasts();
    await go("#/packages", "Packages");
    await focusControl(page, "Edit", "Day pass");
    await keys("Return");
    await dialogOpen("Edit package");
    await focusField(page, "Offered for sale");
    await keys("space", "Tab", "Tab");
    await focusIs(page, "Save", (now) => now.dialog === "Edit package" && now.name === "Save");
    assert.equal(await page(() => document.querySelector('[role="dialog"] input[type="checkbox"]').checked), false);
    await keys("Return");
    await noDialog();
    await rowGone("Day pass");
    await focusStandsIn("the Edit of Monthly", (now) => now.name === "Edit" && now.row?.includes("Monthly"), "package-retired");
  });

  // From the status the member is in, the button pressed; the buttons shown for the new status.
  const statusChanges = [
    ["ACTIVE", "Suspend", ["Reactivate", "Mark inactive"]],
    ["SUSPENDED", "Reactivate", ["Suspend", "Mark inactive"]],
    ["ACTIVE", "Mark inactive", ["Reactivate", "Suspend"]],
  ];
  for (const [from, pressed, shown] of statusChanges) {
    test(`${pressed} on the profile: the focus on another status button of the Profile card`, async () => {
      await dismissToasts();
      await invokeOk("set_member_status", { id: memberId, status: from });
      await go("#/members", "Members");
      await go(`#/members/${memberId}`, MEMBER);
      await page(() => document.getElementById("profile-tab-profile").focus());
      await keys("Return");
      await focusControl(page, pressed);
      await keys("Return");
      const statusButtons = () => page(() => [...document.querySelectorAll(".profile-status-buttons button")].map((b) => b.textContent.trim()));
      await waitFor(async () => JSON.stringify(await statusButtons()) === JSON.stringify(shown), { what: `the buttons ${shown.join(", ")}` });
      await focusStandsIn(
        "a status button of the Profile card",
        (now) => now.group === "profile-status-buttons" && shown.includes(now.name),
        pressed === "Suspend" ? "member-suspended" : null,
      );
    });
  }

  test("Accept of a waiting machine: the focus on the Rename of its row", async () => {
    await dismissToasts();
    await go("#/devices", "Fingerprint");
    await waitFor(() => page(() => document.querySelectorAll(".fp-machines tr").length === 3), { what: "the three machines" });
    await focusControl(page, "Accept", "FOCUS-ACCEPT");
    await keys("Return");
    await waitFor(
      () => page(() => ![...document.querySelectorAll(".fp-machines tr")].find((row) => row.textContent.includes("FOCUS-ACCEPT")).querySelector(".fp-accept")),
      { what: "the machine accepted" },
    );
    await focusStandsIn("the accepted machine's Rename", (now) => now.name === "Rename" && now.row?.includes("FOCUS-ACCEPT"), "machine-accepted");
  });

  test("Dismiss of a waiting machine, after its question: the focus on the Dismiss of the machine below", async () => {
    await dismissToasts();
    await go("#/devices", "Fingerprint");
    await focusControl(page, "Dismiss", "FOCUS-DISMISS");
    await keys("Return");
    await dialogOpen("Dismiss this machine?");
    // The question holds the focus itself; its confirming button is its last stop.
    await keys("shift+Tab");
    await focusIs(page, "the question's Dismiss", (now) => now.dialog === "Dismiss this machine?" && now.name === "Dismiss");
    await keys("Return");
    await noDialog();
    await rowGone("FOCUS-DISMISS");
    await focusStandsIn("the Dismiss of the machine below", (now) => now.name === "Dismiss" && now.row?.includes("FOCUS-WAIT"), "machine-dismissed");
  });

  test("Void on the Unpaid list: the focus on the Void of the row that took its place", async () => {
    await dismissToasts();
    await go("#/payments?status=PENDING", "Payments");
    await waitFor(() => page(() => document.querySelectorAll("main tbody tr[data-index]").length === 3), { what: "the three unpaid rows" });
    // The first row, so that a row stands under the one that takes its place.
    const first = await page(() => document.querySelector("main tbody tr[data-index] .pay-member").textContent);
    await focusControl(page, "Void", first);
    await keys("Return");
    await dialogOpen("Void payment");
    await typeInto(page, windowId, "Reason", "Entered twice");
    await keys("Return");
    await noDialog();
    await rowGone(first);
    await focusStandsIn(
      "the Void of the next unpaid row",
      (now) => now.name === "Void" && now.row !== null && !now.row.includes(first) && now.row.includes("Unpaid"),
      "unpaid-voided",
    );
  });
});
