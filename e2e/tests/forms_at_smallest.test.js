// Forms and dialogs at the smallest window (960 × 640) at the largest text
// (130 %), by real X keys from xdotool: every refused save stands beside the
// field at fault, marked and focused with its label in view (staff, payroll,
// member, restore and sign-in); a shortcut never closes a form holding typed
// work; "+ Correct a day" whole inside its card; date-times on one line.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { join } from "node:path";
import { freshHome, OWNER, openSession, waitFor } from "../support/harness.js";
import { focusIs, pressKeys, typeText } from "../support/keyboard.js";
import { LARGEST_TEXT, refusalBeside, screen, shootersAt, sizeWindowTo, SMALLEST } from "../support/screen.js";

const DESK = { fullName: "Dee Desk", email: "dee@example.com", role: "FRONT_DESK", password: "Desk-pass-123" };
const DIALOG_BODY = '[role="dialog"] .modal-body';

describe("forms at 960 × 640 with 130 % text", () => {
  let home;
  let session;
  let windowId;
  let gatewayPort;
  let ravi;
  const { page, invokeOk, setUpGymAsOwner, mainWindow, resize, closeDialogs, shoot: shootHere } = screen({
    session: () => session,
    pid: () => session.pid(),
    prefix: "forms",
  });
  const shoot = shootersAt({ page, mainWindow, shoot: shootHere });
  const keys = (...names) => pressKeys(windowId, ...names);
  const heading = (text) =>
    waitFor(() => page((t) => [...document.querySelectorAll("h1")].some((h) => h.textContent.trim() === t), text), { what: text });
  const dialogOpen = (title) =>
    waitFor(() => page((t) => document.querySelector('[role="dialog"] h2')?.textContent === t, title), { what: `the dialog ${title}` });
  /** Gives the keyboard to the enabled button reading `name` (inside `within`) and presses Return on it. */
  const pressButton = async (name, within = "body") => {
    await waitFor(
      () =>
        page(
          (n, w) => {
            const button = [...document.querySelectorAll(`${w} button`)].find((b) => b.textContent.trim() === n && !b.disabled);
            button?.focus();
            return Boolean(button) && document.activeElement === button;
          },
          name,
          within,
        ),
      { what: `the button ${name}` },
    );
    await keys("Return");
  };
  const go = async (hash, title) => {
    await closeDialogs();
    await page((h) => (window.location.hash = h), hash);
    await heading(title);
  };
  /**
   * The window widths from the smallest to 1280, at the largest text, at
   * which `measure` finds its text on more than one line: where a line
   * breaks moves with the width, so a text that may break inside does at one
   * of them.
   */
  const brokenAcrossWidths = async (measure) => {
    const broken = [];
    try {
      for (let width = SMALLEST[0]; width <= 1280; width += 16) {
        await sizeWindowTo({ page, mainWindow }, [width, SMALLEST[1]], LARGEST_TEXT);
        const seen = await measure();
        if (seen.lines !== 1) broken.push(`${width} px: ${JSON.stringify(seen)}`);
      }
    } finally {
      await sizeWindowTo({ page, mainWindow }, SMALLEST, LARGEST_TEXT);
    }
    return broken;
  };
  before(async () => {
    home = freshHome();
    // Back up now writes here, and Restore from a backup reads it.
    home.env.OMBRELIN_AUTOMATION_DIALOG_PATH = join(home.data, "forms-backup.db");
    session = await openSession(home);
    await setUpGymAsOwner();
    gatewayPort = (await invokeOk("get_settings", {})).gatewayPort;
    await invokeOk("create_user", { input: DESK });
    await invokeOk("save_member", { input: { fullName: "Anoma Wickramasinghe", phone: "0771234567" } });
    ravi = await invokeOk("save_member", {
      input: { fullName: "Ravi Perera", phone: "0770000001", email: "ravi.perera@example.com", address: "12 Temple Road, Kandy" },
    });
    const monthly = await invokeOk("save_package", { input: { name: "Monthly", price: 5000, durationValue: 1, durationUnit: "MONTHS" } });
    await invokeOk("assign_package", { input: { memberId: ravi, packageId: monthly, payNow: false } });
    await invokeOk("manual_check_in", { memberId: ravi });
    const owner = (await invokeOk("list_users")).find((user) => user.role === "OWNER");
    await invokeOk("save_salary_config", {
      userId: owner.id,
      config: {
        payType: "MONTHLY", rateCents: 15000000, workingDays: 26, prorate: false, standardMinutes: 480,
        overtimeRateCents: 0, allowanceCents: 0, deductionCents: 100000,
      },
    });
    const now = new Date();
    await invokeOk("create_payroll_run", { period: `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}` });
    windowId = (await mainWindow()).id;
    await resize(SMALLEST, LARGEST_TEXT);
  });

  after(async () => {
    await session?.close();
    home?.remove();
  });

  for (const [from, back] of [
    ["Email", ["shift+Tab", "shift+Tab"]],
    ["Password", []],
  ]) {
    test(`Add staff member, an e-mail another account uses, Enter from ${from}: the refusal beside Email, which is marked and focused`, async () => {
      await go("#/staff", "Staff");
      await pressButton("+ Add staff member");
      await dialogOpen("Add staff member");
      await focusIs(page, "Full name", (now) => now.tag === "input");
      await typeText(windowId, "Sam Second");
      await keys("Tab");
      await focusIs(page, "Email", (now) => now.type === "email");
      await typeText(windowId, DESK.email);
      await keys("Tab", "Tab");
      await focusIs(page, "Password", (now) => now.type === "password");
      await typeText(windowId, "Second-pass-123");
      if (back.length > 0) {
        await keys(...back);
        await focusIs(page, "Email", (now) => now.type === "email");
      }
      await keys("Return");
      const expected = { inView: true, focused: "email", invalid: "true", beside: true, labelInView: true };
      assert.deepEqual(await refusalBeside(page, "This email already belongs to a staff account.", DIALOG_BODY), expected);
      await shoot(`staff-email-refused-from-${from.toLowerCase()}`, async () =>
        assert.deepEqual(await refusalBeside(page, "This email already belongs to a staff account.", DIALOG_BODY), expected),
      );
      await keys("Escape");
    });
  }

  test("an edit refused for another member's phone keeps Phone's label in view beside its message", async () => {
    await go(`#/members/${ravi}`, "Ravi Perera");
    await page(() => document.getElementById("profile-tab-profile").click());
    await pressButton("Edit", ".page-area");
    await dialogOpen("Edit member");
    await focusIs(page, "Full name", (now) => now.tag === "input");
    await keys("Tab");
    await focusIs(page, "Phone", (now) => now.type === "tel");
    await keys("ctrl+a");
    await typeText(windowId, "0771234567");
    // The form scrolled to its end (as by the wheel) while Phone keeps the keyboard: the refusal
    // brings Phone back with its label, not only its box.
    await page((body) => {
      const scroller = document.querySelector(body);
      scroller.scrollTop = scroller.scrollHeight;
    }, DIALOG_BODY);
    await keys("Return");
    const place = await refusalBeside(page, "Anoma Wickramasinghe already uses this phone number.", DIALOG_BODY);
    assert.deepEqual(place, { inView: true, focused: "tel", invalid: "true", beside: true, labelInView: true });
    await shoot("member-edit-phone-refused");
    await keys("Escape");
  });

  test("the member profile's header keeps the plan's end date on one line", async () => {
    await go(`#/members/${ravi}`, "Ravi Perera");
    const measure = () => waitFor(
      () =>
        page(() => {
          const meta = document.querySelector(".profile-meta");
          const nodes = meta ? [...meta.childNodes] : [];
          const date = nodes[nodes.findIndex((node) => node.textContent.trimEnd().endsWith("plan ends")) + 1];
          if (!date || !/\d{4}/.test(date.textContent)) return null;
          const range = document.createRange();
          range.selectNodeContents(date);
          // A line is the boxes standing side by side: a glyph of another font may stand a little higher.
          const lineCount = (r) => {
            const boxes = [...r.getClientRects()].filter((box) => box.width > 0).sort((a, b) => a.top - b.top);
            return boxes.filter((box, i) => i === 0 || box.top >= boxes[i - 1].bottom - 1).length;
          };
          return { text: date.textContent, lines: lineCount(range) };
        }),
      { what: "the plan's end date" },
    );
    const seen = await measure();
    assert.equal(seen.lines, 1, JSON.stringify(seen));
    assert.deepEqual(await brokenAcrossWidths(measure), []);
    await shoot("profile-plan-ends");
  });

  test("Fingerprint > Machines keeps a machine's last-seen date-time on one line", async () => {
    const base = `http://127.0.0.1:${gatewayPort}/iclock/cdata?SN=FORMS-SIM1`;
    await fetch(`${base}&options=all`).then((r) => r.text());
    // Accepted, its status is a short badge: the column is as narrow as the date-time.
    const waiting = (await invokeOk("gateway_overview", {})).devices.find((d) => d.serialNumber === "FORMS-SIM1");
    await invokeOk("accept_device", { id: waiting.id, address: waiting.waitingIp });
    await go("#/devices", "Fingerprint");
    const measure = () => waitFor(
      () =>
        page(() => {
          const cell = document.querySelector(".fp-seen");
          if (!cell || !/\d/.test(cell.textContent)) return null;
          const range = document.createRange();
          range.selectNodeContents(cell);
          const lineCount = (r) => {
            const boxes = [...r.getClientRects()].filter((box) => box.width > 0).sort((a, b) => a.top - b.top);
            return boxes.filter((box, i) => i === 0 || box.top >= boxes[i - 1].bottom - 1).length;
          };
          return { text: cell.textContent, lines: lineCount(range) };
        }),
      { what: "the machine's last-seen time" },
    );
    const seen = await measure();
    assert.equal(seen.lines, 1, JSON.stringify(seen));
    assert.deepEqual(await brokenAcrossWidths(measure), []);
    await page(() => document.querySelector(".fp-seen").scrollIntoView({ block: "center" }));
    await shoot("machines-last-seen");
  });

  test("Payroll Adjust with a bonus of -5: the refusal beside the bonus, which is marked and focused", async () => {
    await go("#/payroll?tab=runs", "Payroll");
    await waitFor(() => page(() => document.querySelector(".payroll-run-row")?.click() ?? null) && page(() => document.querySelector(".payroll-slips") !== null), {
      what: "the pay run's payslips",
    });
    await pressButton("Adjust", ".payroll-slips");
    await focusIs(page, "the extra bonus", (now) => now.tag === "input" && now.dialog !== null);
    await keys("ctrl+a", "minus");
    await typeText(windowId, "5");
    await keys("Return");
    const place = await refusalBeside(page, "Enter amounts like 2500 or 2500.50.", DIALOG_BODY);
    assert.deepEqual(place, { inView: true, focused: "text", invalid: "true", beside: true, labelInView: true });
    await shoot("adjust-bonus-refused");
    await keys("Escape");
  });

  test("Void pay run with no reason: the refusal beside Reason, which is marked and focused", async () => {
    await closeDialogs();
    await waitFor(() => page(() => document.querySelector(".payroll-slips") !== null), { what: "the pay run" });
    await pressButton("Void", ".page-area");
    await dialogOpen("Void pay run");
    await focusIs(page, "Reason", (now) => now.tag === "input");
    await keys("Return");
    const place = await refusalBeside(page, "Give a reason for voiding this pay run.", DIALOG_BODY);
    assert.deepEqual(place, { inView: true, focused: "text", invalid: "true", beside: true, labelInView: true });
    await shoot("void-reason-refused");
    await keys("Escape");
  });

  test("Staff attendance: Tab to + Correct a day brings it whole into view inside its card", async () => {
    await go("#/payroll?tab=attendance", "Payroll");
    await waitFor(() => page(() => document.querySelector(".payroll-staff-row")?.focus() ?? document.activeElement?.matches(".payroll-staff-row")), {
      what: "the first staff row",
    });
    await keys("Tab");
    await focusIs(page, "+ Correct a day", (now) => now.name === "Correct a day");
    const placeOfButton = () =>
      page(() => {
        const button = document.activeElement;
        const box = button.getBoundingClientRect();
        const card = button.closest(".card").getBoundingClientRect();
        const range = document.createRange();
        range.selectNodeContents([...button.childNodes].find((node) => node.nodeType === Node.TEXT_NODE && node.textContent.trim()));
        return {
          insideCard: box.left >= card.left - 0.5 && box.right <= card.right + 0.5,
          whole: button.scrollWidth <= button.clientWidth,
          // Its label's lines: one, never folded inside the button.
          lines: [...range.getClientRects()]
            .filter((r) => r.width > 0)
            .sort((a, b) => a.top - b.top)
            .filter((r, i, boxes) => i === 0 || r.top >= boxes[i - 1].bottom - 1).length,
          inView: box.top >= -0.5 && box.bottom <= window.innerHeight + 0.5 && box.left >= -0.5 && box.right <= window.innerWidth + 0.5,
        };
      });
    assert.deepEqual(await placeOfButton(), { insideCard: true, whole: true, lines: 1, inView: true });
    // Whole on one line at the other text sizes too (the focus stays on it).
    for (const zoom of [0.85, 1, 1.2]) {
      await sizeWindowTo({ page, mainWindow }, SMALLEST, zoom);
      const { inView, ...place } = await placeOfButton();
      assert.deepEqual(place, { insideCard: true, whole: true, lines: 1 }, `at ${zoom * 100} % (in view: ${inView})`);
    }
    await sizeWindowTo({ page, mainWindow }, SMALLEST, LARGEST_TEXT);
    await shoot("correct-a-day", async () => {
      const { inView, ...place } = await placeOfButton();
      assert.deepEqual(place, { insideCard: true, whole: true, lines: 1 }, `at 1280 × 820 (in view: ${inView})`);
    });
  });

  for (const [name, open, title, shortcut, check] of [
    ["New member by Ctrl+N, then Ctrl+F", () => keys("ctrl+n"), "New member", "ctrl+f", () => page(() => window.location.hash.startsWith("#/members"))],
    [
      "New package, then Ctrl+3",
      async () => {
        await go("#/packages", "Packages");
        await pressButton("+ New package");
      },
      "New package",
      "ctrl+3",
      () => page(() => window.location.hash === "#/packages"),
    ],
  ]) {
    test(`${name}: the form and what was typed stay until the form is closed`, async () => {
      await closeDialogs();
      await open();
      await dialogOpen(title);
      await focusIs(page, "the first field", (now) => now.tag === "input" && now.dialog !== null);
      await typeText(windowId, "Ravi Silva");
      await keys(shortcut);
      // Typed after the shortcut: it lands in the same field when the form stayed.
      await typeText(windowId, "ng");
      const kept = await waitFor(
        () =>
          page((t) => {
            const field = document.querySelector('[role="dialog"] input:not([type="file"])');
            return document.querySelector('[role="dialog"] h2')?.textContent === t && field?.value.endsWith("ng") ? { value: field.value, focused: document.activeElement === field } : null;
          }, title),
        { what: "the form with what was typed", timeout: 8000 },
      ).catch(async () => ({ value: null, now: await page(() => ({ hash: window.location.hash, dialog: document.querySelector('[role="dialog"] h2')?.textContent ?? null })) }));
      assert.deepEqual(kept, { value: "Ravi Silvang", focused: true });
      assert.equal(await check(), true);
      await shoot(`${title.toLowerCase().replace(" ", "-")}-kept`);
      // Closed, the shortcut acts again.
      await keys("Escape");
      await waitFor(() => page(() => document.querySelector('[role="dialog"]') === null), { what: "the form closed" });
      await keys("ctrl+f");
      await focusIs(page, "the members search box", (now) => now.tag === "input" && now.type === "search");
    });
  }

  test("the restore dialog's wrong password: the refusal beside the password, which is marked and focused", async () => {
    await go("#/settings/backups", "Workspace settings");
    await pressButton("Back up now");
    await waitFor(() => page(() => /Backup saved/.test(document.body.innerText)), { what: "the backup" });
    await page(() => document.querySelectorAll(".toast-dismiss").forEach((b) => b.click()));
    await pressButton("Restore from a backup");
    await focusIs(page, "the owner password", (now) => now.type === "password" && now.dialog !== null);
    await typeText(windowId, "not-the-password");
    // The keys reach the page after xdotool returns: the button takes the
    // focus only once the field holds them all.
    await waitFor(() => page(() => document.activeElement?.value === "not-the-password"), { what: "the typed password" });
    await pressButton("Replace all data", '[role="dialog"]');
    const place = await refusalBeside(page, "Incorrect owner password.", DIALOG_BODY);
    assert.deepEqual(place, { inView: true, focused: "password", invalid: "true", beside: true, labelInView: true });
    await shoot("restore-password-refused");
    await keys("Escape");
  });

  // Last: it locks the workspace.
  test("sign-in with a wrong password: the refusal beside Password, which is marked and focused", async () => {
    await closeDialogs();
    await keys("ctrl+l");
    await waitFor(() => page(() => document.querySelector("h1")?.textContent === "Welcome back."), { what: "the sign-in screen" });
    await focusIs(page, "the email address", (now) => now.type === "email");
    await typeText(windowId, OWNER.email);
    await keys("Tab");
    await typeText(windowId, "not-the-password");
    await keys("Return");
    const place = await refusalBeside(page, "Incorrect email or password.", "body");
    assert.deepEqual(place, { inView: true, focused: "password", invalid: "true", beside: true, labelInView: true });
    await shoot("signin-refused");
  });
});
