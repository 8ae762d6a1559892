// How the screens meet real windows, long data and the keyboard: every list
// fits its card at the smallest and the default window, at normal and the
// largest text size, with every row action clickable where it is drawn; the
// top bar keeps each screen's title whole beside all of its buttons;
// dialogs keep the keyboard and show their errors; toasts never take the
// desk's next click nor lie over a dialog's buttons; the live attendance
// desk stays on the first screen beside a busy day; the title bar maximises
// on a double click.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { openGymDriver } from "../support/driver.js";
import { freshHome, isMain, openSession, OWNER, programWindows, sleep, waitFor, windowState } from "../support/harness.js";
import { printToPdf } from "../support/print.js";
import { screen, shots } from "../support/screen.js";

const run = promisify(execFile);

// 60 characters, the longest a realistic name gets.
const LONG_NAME = "Wickramasinghe Arachchige Don Kasun Pradeep Jayawardena Silva";
const LONG_STAFF = "Anuradha Wijesekara Mudiyanselage Dilrukshi";
// Members whose names are in the two other scripts of the gym's country.
const SINHALA_NAME = "සුනිල් ප්‍රියන්ත පෙරේරා";
const TAMIL_NAME = "கணேசன் சுப்பிரமணியம் இராஜரத்தினம்";
// A busy day at the desk.
const TODAYS_CHECK_INS = 1200;
const SIZES = [
  [1280, 820],
  [960, 640],
];
const SCALES = [1, 1.3];

/** Every screen of the workspace and the title the top bar gives it; the profile's address is known once the member is saved. */
const SCREENS = [
  ["#/", "Overview"],
  ["#/members", "Members"],
  [null, "Member profile"],
  ["#/attendance", "Attendance"],
  ["#/devices", "Fingerprint"],
  ["#/payments", "Payments"],
  ["#/packages", "Packages"],
  ["#/payroll", "Payroll"],
  ["#/staff", "Staff"],
  ["#/settings", "Settings"],
];

/** The table screens and how to reach each one's rows (a hash given as a function is read once the member is saved). */
const TABLES = [
  { name: "members", hash: "#/members", table: ".members-table" },
  { name: "payments", hash: "#/payments", table: ".pay-table" },
  { name: "staff", hash: "#/staff", table: ".staff-table" },
  { name: "salaries", hash: "#/payroll?tab=salaries", table: ".payroll-table" },
  { name: "payslips", hash: "#/payroll?tab=runs", table: ".payroll-slips", open: "Open" },
  { name: "attendance-history", hash: "#/attendance", table: ".att-history .att-table", open: "History" },
  { name: "packages", hash: "#/packages", table: ".packages-table" },
  { name: "audit", hash: "#/settings/audit", table: ".audit-table" },
  { name: "member-payments", hash: (member) => `#/members/${member}`, table: ".member-payments-table", open: "Payments" },
];

describe("screens at every allowed window and text size", () => {
  let home;
  let session;
  let pid;
  let longMember;

  const { page, $, invokeOk, shoot, mainWindow, refreshWorkspace, resize, textScale } = screen({
    session: () => session,
    pid: () => pid,
    prefix: "layout",
  });

  /** Whether the field's placeholder is wider than its text box: staff would see it cut. */
  const placeholderCut = (selector) =>
    page((s) => {
      const input = document.querySelector(s);
      const style = getComputedStyle(input);
      const probe = document.createElement("span");
      probe.style.cssText = `position:fixed;visibility:hidden;white-space:pre;font:${style.font}`;
      probe.textContent = input.placeholder;
      document.body.append(probe);
      const width = probe.getBoundingClientRect().width;
      probe.remove();
      return width > input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) + 0.5;
    }, selector);

  /**
   * A real click where a hand would make it: at the centre of the element
   * (selector, and its text when given), which must be what is drawn there.
   * The driver's own clicks miss under the web view's zoom.
   */
  const clickCentre = async (selector, text) => {
    const main = await mainWindow();
    const at = await waitFor(
      () =>
        page(
          async (s, t, zoom) => {
            const element = [...document.querySelectorAll(s)].find((e) => t === null || e.textContent.trim() === t);
            if (!element) return null;
            element.scrollIntoView({ block: "nearest" });
            await new Promise((done) => requestAnimationFrame(() => done()));
            const rect = element.getBoundingClientRect();
            const x = rect.left + rect.width / 2;
            const y = rect.top + rect.height / 2;
            if (!element.contains(document.elementFromPoint(x, y))) return { covered: document.elementFromPoint(x, y)?.outerHTML.slice(0, 120) };
            return { x: Math.round(x * zoom), y: Math.round(y * zoom) };
          },
          selector,
          text ?? null,
          textScale(),
        ),
      { what: `${text ?? selector} on screen` },
    );
    assert.ok(!at.covered, `${text ?? selector} is covered at its centre by ${at.covered}`);
    await run("xdotool", ["mousemove", "--window", main.id, String(at.x), String(at.y), "click", "1"]);
  };

  /**
   * What is wrong with the top bar as drawn: a page title that is cut or
   * run over by the buttons, and a control that is outside the window or
   * covered at its centre.
   */
  const topBarMisfits = () =>
    page(() => {
      const problems = [];
      const title = document.querySelector(".top-bar-title");
      const box = title.getBoundingClientRect();
      // The text's own box keeps its full width when cut; scrollWidth and
      // clientWidth round apart at 130 % even for a title shown whole.
      const words = document.createRange();
      words.selectNodeContents(title);
      const text = words.getBoundingClientRect();
      if (text.width > box.width + 0.1) problems.push(`title cut: ${text.width} > ${box.width}`);
      if (title.title !== "") problems.push(`tooltip on a whole title: ${title.title}`);
      const actions = document.querySelector(".top-actions").getBoundingClientRect();
      if (box.right > actions.left) problems.push(`title under the buttons: ${box.right} > ${actions.left}`);
      for (const control of document.querySelectorAll(".top-bar button, .top-bar .avatar")) {
        const rect = control.getBoundingClientRect();
        const name = control.getAttribute("aria-label") ?? control.textContent.trim();
        const hit = document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2);
        if (rect.width === 0 || rect.left < 0 || rect.right > window.innerWidth + 1) problems.push(`outside the window: ${name}`);
        else if (!control.contains(hit)) problems.push(`covered at its centre: ${name}`);
      }
      return problems;
    });

  /** Buttons in a screen's head whose label runs onto a second line. */
  const wrappedHeadButtons = () =>
    page(() =>
      [...document.querySelectorAll(".page-head button")]
        .filter((button) => {
          // A text that wraps has a box for each of its lines.
          const texts = document.createTreeWalker(button, NodeFilter.SHOW_TEXT);
          for (let text = texts.nextNode(); text; text = texts.nextNode()) {
            const words = document.createRange();
            words.selectNodeContents(text);
            if (text.textContent.trim() !== "" && words.getClientRects().length > 1) return true;
          }
          return false;
        })
        .map((button) => `head button on two lines: ${button.textContent.trim()}`),
    );

  /** The top bar's title reads `text` (the route has changed) and is laid out. */
  const titleShows = async (text) => {
    await waitFor(() => page((t) => document.querySelector(".top-bar-title")?.textContent === t, text), { what: `the title ${text}` });
    await session.browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
  };

  /**
   * The open dialog's controls that the toast stack lies over, and whether
   * the stack is inside the window; read once a toast is shown and the
   * stack has had two frames to find its place.
   */
  const controlsUnderToasts = () =>
    waitFor(
      () =>
        page(async () => {
          const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
          await frame();
          await frame();
          const stack = document.querySelector(".toast-stack");
          const dialog = [...document.querySelectorAll('.modal[aria-modal="true"]')].pop();
          if (!stack?.querySelector(".toast") || !dialog) return null;
          const t = stack.getBoundingClientRect();
          const under = [...dialog.querySelectorAll("button, a[href], input, select, textarea")]
            .filter((control) => {
              const r = control.getBoundingClientRect();
              return r.width > 0 && r.left < t.right && r.right > t.left && r.top < t.bottom && r.bottom > t.top;
            })
            .map((control) => control.getAttribute("aria-label") ?? control.textContent.trim());
          return { under, inWindow: t.left >= 0 && t.top >= 0 && t.right <= window.innerWidth + 1 && t.bottom <= window.innerHeight + 1 };
        }),
      { what: "a toast over the dialog" },
    );

  const clearToasts = () => page(() => document.querySelectorAll(".toast-dismiss").forEach((button) => button.click()));

  const show = async ({ hash, table, open }) => {
    await page((h) => (window.location.hash = h), typeof hash === "function" ? hash(longMember) : hash);
    if (open) {
      await waitFor(
        () =>
          page((name) => {
            const button = [...document.querySelectorAll(".page-area button")].find((b) => b.textContent.trim() === name);
            button?.click();
            return button !== undefined;
          }, open),
        { what: `the ${open} button` },
      );
    }
    await waitFor(() => page((t) => document.querySelectorAll(`${t} tbody tr`).length > 0, table), { what: `the rows of ${table}` });
    await settled(table);
  };

  /** Waits until the table's card and rows stay as they are from one frame to the next. */
  const settled = (table) =>
    waitFor(
      () =>
        page(async (t) => {
          const shape = () => {
            const element = document.querySelector(t);
            const card = element.closest(".card").getBoundingClientRect();
            return JSON.stringify([card.width, card.height, element.scrollWidth, element.querySelectorAll("tbody tr").length]);
          };
          const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
          const before = shape();
          await frame();
          await frame();
          return shape() === before;
        }, table),
      { what: `${table} to settle` },
    );

  /**
   * What does not fit: cells outside their card, a card that scrolls
   * sideways, and row actions that are not clickable at their centre once
   * scrolled into view.
   */
  const misfits = (table) =>
    page(async (selector) => {
      const problems = [];
      const tableElement = document.querySelector(selector);
      const card = tableElement.closest(".card");
      if (card.scrollWidth > card.clientWidth + 1) problems.push(`card scrolls sideways: ${card.scrollWidth} > ${card.clientWidth}`);
      const box = card.getBoundingClientRect();
      for (const cell of tableElement.querySelectorAll("tbody td")) {
        const rect = cell.getBoundingClientRect();
        if (rect.width === 0 && cell.textContent.trim() !== "") problems.push(`hidden cell: ${cell.textContent.trim()}`);
        if (rect.left < box.left - 1 || rect.right > box.right + 1) problems.push(`cell outside its card: ${cell.textContent.trim()}`);
        if (rect.right > window.innerWidth + 1) problems.push(`cell outside the window: ${cell.textContent.trim()}`);
      }
      const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
      for (const button of tableElement.querySelectorAll("tbody button")) {
        button.scrollIntoView({ block: "center" });
        await frame();
        const rect = button.getBoundingClientRect();
        const x = rect.left + rect.width / 2;
        const y = rect.top + rect.height / 2;
        const name = button.getAttribute("aria-label") ?? button.textContent.trim();
        if (rect.left < 0 || rect.right > window.innerWidth || rect.top < 0 || rect.bottom > window.innerHeight) {
          problems.push(`action outside the window: ${name}`);
        } else if (!button.contains(document.elementFromPoint(x, y))) {
          problems.push(`action covered at its centre: ${name}`);
        }
        if (rect.left < box.left || rect.right > box.right) problems.push(`action outside its card: ${name}`);
      }
      return problems;
    }, table);

  /** Runs a check; on failure the window is kept as a picture beside the other screenshots. */
  let checks = 0;
  const pictured = (kind, body) => async () => {
    checks += 1;
    const name = `${checks}-${kind}`;
    try {
      await body();
    } catch (error) {
      const main = await mainWindow().catch(() => null);
      if (main) await run("import", ["-window", main.id, join(shots, `e2e-layout-failed-${name}.png`)]).catch(() => {});
      throw error;
    }
  };

  before(async () => {
    mkdirSync(shots, { recursive: true });
    home = freshHome();
    // The gym and its busy day go in through the headless driver, before the
    // program opens the folder: a thousand check-ins from the page would
    // race the driver's script time limit on a loaded machine.
    const driver = await openGymDriver(home);
    try {
      const monthly = (await driver.ok("list_packages", {})).find((pack) => pack.name === "Monthly").id;
      const long = await driver.ok("save_member", { input: { fullName: LONG_NAME, phone: "0771000001" } });
      longMember = long;
      await driver.ok("assign_package", { input: { memberId: long, packageId: monthly, payNow: true, method: "BANK_TRANSFER" } });
      await driver.ok("manual_check_in", { memberId: long });
      // Paid and unpaid rows on the member's own payments list.
      await driver.ok("add_charge", { input: { memberId: long, description: "Personal training, ten sessions", amount: 12500, payNow: false } });
      const sinhala = await driver.ok("save_member", { input: { fullName: SINHALA_NAME, phone: "0771000002" } });
      const tamil = await driver.ok("save_member", { input: { fullName: TAMIL_NAME, phone: "0771000003" } });
      await driver.ok("assign_package", { input: { memberId: tamil, packageId: monthly, payNow: true, method: "CASH" } });
      // A busy day: repeat scans count, so a few members make the whole day.
      await driver.ok("update_settings", { input: { ...(await driver.ok("get_settings")), duplicateWindowMinutes: 0 } });
      const members = [long, sinhala, tamil];
      await driver.all(Array.from({ length: TODAYS_CHECK_INS }, (_, n) => ["manual_check_in", { memberId: members[n % members.length] }]));
      // One unpaid charge for each window and text size, taken from the screen.
      for (let i = 1; i <= SIZES.length * SCALES.length; i++) {
        const id = await driver.ok("save_member", { input: { fullName: `Member Number ${i}`, phone: `07710000${10 + i}` } });
        await driver.ok("assign_package", { input: { memberId: id, packageId: monthly, payNow: false } });
      }
      await driver.ok("create_user", {
        input: { fullName: LONG_STAFF, email: "anuradha.wijesekara.mudiyanselage@irontemple.example.com", role: "FRONT_DESK", password: "Desk-pass-1234" },
      });
      await driver.ok("create_user", { input: { fullName: "Tara Trainer", email: "tara@example.com", role: "TRAINER", password: "Trainer-pass-123" } });
      const users = await driver.ok("list_users");
      const desk = users.find((user) => user.fullName === LONG_STAFF);
      await driver.ok("save_salary_config", {
        userId: desk.id,
        config: {
          payType: "MONTHLY", rateCents: 12550000, workingDays: 26, prorate: true, standardMinutes: 480,
          overtimeRateCents: 75000, allowanceCents: 1250000, deductionCents: 350000,
        },
      });
      const month = new Date().toISOString().slice(0, 7);
      await driver.ok("create_payroll_run", { period: month });
    } finally {
      await driver.close();
    }
    session = await openSession(home);
    pid = await session.pid();
    assert.equal(await invokeOk("local_email_login", OWNER), true);
    await refreshWorkspace();
    await mainWindow();
  });

  after(async () => {
    // The next program starts at its default size and text.
    await page(() => localStorage.removeItem("ombrelin.textScale")).catch(() => {});
    await session?.close();
    home?.remove();
  });

  for (const size of SIZES) {
    for (const scale of SCALES) {
      const where = `${size.join("x")} at ${scale * 100} %`;

      test(`every table fits and every row action is clickable at ${where}`, pictured("1", async () => {
        await resize(size, scale);
        const found = {};
        for (const screenInfo of TABLES) {
          await show(screenInfo);
          await clearToasts();
          const problems = [...(await misfits(screenInfo.table)), ...(await topBarMisfits())];
          if (problems.length) found[screenInfo.name] = problems;
          const pictures = (size[0] === 960 && scale === 1.3) || (size[0] === 1280 && scale === 1);
          // The list itself, where a section above it (the settings' menu) would fill the picture.
          if (pictures) await page((t) => document.querySelector(t).scrollIntoView({ block: "start" }), screenInfo.table);
          if (size[0] === 960 && scale === 1.3) await shoot(screenInfo.name);
          if (size[0] === 1280 && scale === 1) await shoot(`${screenInfo.name}-1280x820-100`);
        }
        assert.deepEqual(found, {});
      }));

      test(`the top bar shows every screen's whole title beside all its buttons at ${where}`, pictured("title", async () => {
        await resize(size, scale);
        const found = {};
        for (const [hash, title] of SCREENS) {
          await page((h) => (window.location.hash = h), hash ?? `#/members/${longMember}`);
          await titleShows(title);
          await clearToasts();
          const problems = [...(await topBarMisfits()), ...(await wrappedHeadButtons())];
          if (problems.length) found[title] = problems;
          const pictures = (size[0] === 960 && scale === 1.3) || (size[0] === 1280 && scale === 1);
          // Every screen, and the live attendance list scrolled to, which has no table of its own above.
          if (pictures) {
            await shoot(`topbar-${size.join("x")}-${scale * 100}-${title.toLowerCase().replace(" ", "-")}`);
            if (title === "Attendance") {
              await page(() => document.querySelector(".att-today")?.scrollIntoView({ block: "center" }));
              await shoot(`attendance-today-${size.join("x")}-${scale * 100}`);
              await page(() => document.querySelector(".page-area")?.scrollTo(0, 0));
            }
          }
        }
        assert.deepEqual(found, {});
      }));

      test(`a 60-character name leaves every column of the members list in view at ${where}`, pictured("2", async () => {
        await resize(size, scale);
        await show(TABLES[0]);
        const row = await page((name) => {
          const cell = [...document.querySelectorAll(".members-table .member-name")].find((e) => e.title === name);
          const line = cell.closest("tr");
          const card = line.closest(".card").getBoundingClientRect();
          return {
            tooltip: cell.title,
            cells: [...line.cells].map((td) => {
              const rect = td.getBoundingClientRect();
              return { text: td.innerText.trim(), inside: rect.width > 0 && rect.left >= card.left - 1 && rect.right <= card.right + 1 };
            }),
          };
        }, LONG_NAME);
        assert.equal(row.tooltip, LONG_NAME);
        assert.equal(row.cells.length, 7);
        assert.deepEqual(row.cells.filter((cell) => !cell.inside), []);
        assert.match(row.cells.map((cell) => cell.text).join(" "), /0771000001/);
      }));

      test(`the member form's error is in view after Save at ${where}`, pictured("3", async () => {
        await resize(size, scale);
        await page(() => (window.location.hash = "#/members?new=1"));
        await waitFor(() => page(() => document.querySelector(".member-form") !== null), { what: "the member form" });
        // Too short for the back end, which answers in the dialog.
        await (await $(".member-form input:not([type])")).setValue("A");
        await clickCentre(".modal-foot button", "Save member");
        const seen = await waitFor(
          () =>
            page(() => {
              const alert = document.querySelector('.modal [role="alert"]');
              if (!alert) return null;
              const rect = alert.getBoundingClientRect();
              const body = alert.closest(".modal-body").getBoundingClientRect();
              const hit = document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2);
              return rect.top >= body.top - 1 && rect.bottom <= body.bottom + 1 && alert.contains(hit) ? alert.textContent : null;
            }),
          { what: "the error in view", timeout: 5000 },
        );
        assert.equal(seen, "Enter the member's full name.");
        await session.browser.keys("Escape");
      }));

      test(`right after a payment "Print receipt" takes the click at ${where}`, pictured("4", async () => {
        await resize(size, scale);
        await show(TABLES[1]);
        await clickCentre(".pay-table button", "Take payment");
        await waitFor(() => page(() => document.activeElement?.tagName === "SELECT"), { what: "the method select focused" });
        // Enter on the method select confirms the dialog.
        await session.browser.keys("Enter");
        await waitFor(() => page(() => [...document.querySelectorAll(".modal-foot button")].some((b) => b.textContent.trim() === "Print receipt")), {
          what: "the receipt",
        });
        assert.ok(await page(() => document.querySelector(".toast") !== null), "the payment's toast is still shown");
        await waitFor(() => page(() => document.querySelector('.modal-foot .button-primary:not(:disabled)') !== null), { what: "the receipt loaded" });
        assert.deepEqual(await controlsUnderToasts(), { under: [], inWindow: true });
        if ((size[0] === 960 && scale === 1.3) || (size[0] === 1280 && scale === 1)) await shoot(`receipt-toast-${size.join("x")}-${scale * 100}`);
        const target = join(shots, `e2e-layout-receipt-${size.join("x")}-${scale}.pdf`);
        await printToPdf(session, target, () => clickCentre(".modal-foot button", "Print receipt"));
        assert.ok(existsSync(target));
        await session.browser.keys("Escape");
      }));
    }
  }

  for (const [size, scale] of [[[960, 640], 1.3], [[1280, 820], 1]]) {
    test(`a punch's toast keeps clear of the member card dialog's buttons at ${size.join("x")} and ${scale * 100} %`, pictured("card-toast", async () => {
      await resize(size, scale);
      await page((id) => (window.location.hash = `#/members/${id}`), longMember);
      await clickCentre(".page-area button", "Member card");
      await waitFor(() => page(() => document.querySelector(".modal .card-print") !== null), { what: "the card dialog" });
      await invokeOk("manual_check_in", { memberId: longMember });
      assert.deepEqual(await controlsUnderToasts(), { under: [], inWindow: true });
      await shoot(`card-toast-${size.join("x")}-${scale * 100}`);
      await session.browser.keys("Escape");
      await clearToasts();
    }));
  }

  for (const [size, scale] of [[[960, 640], 1.3], [[1280, 820], 1]]) {
    test(`the receipt check's field, Check and Camera share one row at ${size.join("x")} and ${scale * 100} %`, pictured("verify-row", async () => {
      await resize(size, scale);
      await page(() => (window.location.hash = "#/payments"));
      await titleShows("Payments");
      await clickCentre(".page-area button", "Verify receipt");
      await waitFor(() => page(() => document.querySelector(".verify-row") !== null), { what: "the verify dialog" });
      const row = await page(() =>
        [...document.querySelector(".verify-row").children].map((element) => {
          const r = element.getBoundingClientRect();
          const input = element.tagName === "INPUT";
          const cut = !input && element.scrollWidth > element.clientWidth + 1;
          return { name: element.getAttribute("aria-label") ?? element.textContent.trim(), top: Math.round(r.top), width: Math.round(r.width), cut, input };
        }),
      );
      for (const field of row.filter((control) => control.input)) field.cut = await placeholderCut(".verify-row input");
      assert.deepEqual(row.map((control) => control.name), ["Receipt QR or number", "Check", "Camera"]);
      assert.equal(new Set(row.map((control) => control.top)).size, 1, JSON.stringify(row));
      assert.deepEqual(row.filter((control) => control.cut), []);
      await shoot(`verify-${size.join("x")}-${scale * 100}`);
      await session.browser.keys("Escape");
    }));
  }

  for (const [size, scale] of [[[960, 640], 1.3], [[1100, 800], 1], [[1280, 820], 1]]) {
    test(`beside ${TODAYS_CHECK_INS} of today's check-ins the live desk is on the first screen at ${size.join("x")} and ${scale * 100} %`, pictured("live-desk", async () => {
      await resize(size, scale);
      await page(() => (window.location.hash = "#/attendance"));
      await titleShows("Attendance");
      await waitFor(() => page(() => document.querySelectorAll(".att-today li[data-index]").length > 0), { what: "today's rows" });
      await clearToasts();
      const desk = await page(async () => {
        const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
        await frame();
        await frame();
        const shown = (element) => {
          const r = element.getBoundingClientRect();
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return r.top >= 0 && r.left >= 0 && r.bottom <= window.innerHeight + 1 && r.right <= window.innerWidth + 1 && element.contains(hit);
        };
        const field = document.querySelector('input[aria-label="Card code"]');
        const box = document.querySelector(".att-today-box");
        const area = document.querySelector(".page-area");
        return {
          spotlight: shown(document.querySelector(".att-spotlight h2")),
          cardCode: shown(field),
          cardCodeFocused: document.activeElement === field,
          search: shown(document.querySelector('input[aria-label="Search member"]')),
          listInItsBox: getComputedStyle(box).overflowY === "auto" && box.scrollHeight > box.clientHeight * 4,
          pageShort: area.scrollHeight < area.clientHeight * 3,
          title: document.querySelector(".att-today-card h2").textContent,
        };
      });
      assert.ok(Number(desk.title.match(/\d+/)[0]) >= TODAYS_CHECK_INS, desk.title);
      delete desk.title;
      desk.cardCodeWhole = !(await placeholderCut('input[aria-label="Card code"]'));
      assert.deepEqual(desk, { spotlight: true, cardCode: true, cardCodeWhole: true, cardCodeFocused: true, search: true, listInItsBox: true, pageShort: true });
      await shoot(`live-desk-${size.join("x")}-${scale * 100}`);

      // The list's own box scrolls by keys: End reaches the day's first check-in.
      await page(() => document.querySelector(".att-today li[data-index]").focus());
      await session.browser.keys("End");
      const end = await waitFor(
        () =>
          page(() => {
            const box = document.querySelector(".att-today-box");
            const focused = document.activeElement;
            if (!focused?.matches(".att-today li[data-index]") || Number(focused.dataset.index) === 0) return null;
            const r = focused.getBoundingClientRect();
            const b = box.getBoundingClientRect();
            // Rows are measured as they are drawn: the row may still be settling at the box's lower edge.
            if (r.top < b.top - 1 || r.top > b.bottom - 20) return null;
            return { scrolled: box.scrollTop > 0, last: Number(focused.getAttribute("aria-posinset")) === Number(focused.getAttribute("aria-setsize")) };
          }),
        { what: "the last row focused, inside the list's box" },
      );
      assert.deepEqual(end, { scrolled: true, last: true });
      await page(() => document.querySelector(".att-today-box")?.scrollIntoView({ block: "nearest" }));
      await shoot(`live-desk-end-${size.join("x")}-${scale * 100}`);
    }));
  }

  // The header is too tall for the card above or below it here: the card may lie over its lower part, never over its date.
  test("the tour's first card leaves the overview header's date in view at 960x640 and 130 %", pictured("tour", async () => {
    await resize([960, 640], 1.3);
    await page(() => document.querySelector('.top-bar button[aria-label="Dashboard guide"]').click());
    await waitFor(() => page(() => document.querySelector(".tour-card h2")?.textContent === "Your day at a glance"), { what: "the tour's first step" });
    const covered = await page(async () => {
      const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
      await frame();
      await frame();
      const card = document.querySelector(".tour-card").getBoundingClientRect();
      return [...document.querySelectorAll('[data-tour="hero"] h2')]
        .filter((element) => {
          const r = element.getBoundingClientRect();
          return r.left < card.right && r.right > card.left && r.top < card.bottom && r.bottom > card.top;
        })
        .map((element) => element.textContent);
    });
    assert.deepEqual(covered, []);
    await shoot("tour-960x640-130");
    await session.browser.keys("Escape");
    await waitFor(() => page(() => document.querySelector(".tour-card") === null), { what: "the tour to close" });
  }));

  test("a title cut short by its room carries its whole text as a tooltip", pictured("title-cut", async () => {
    await resize([960, 640], 1.3);
    await page((id) => (window.location.hash = `#/members/${id}`), longMember);
    await titleShows("Member profile");
    assert.equal(await page(() => document.querySelector(".top-bar-title").title), "");
    // Narrower than any allowed window makes it; the page must notice by itself.
    await page(() => (document.querySelector(".top-bar-title").style.maxWidth = "40px"));
    await waitFor(() => page(() => document.querySelector(".top-bar-title").title === "Member profile"), { what: "the tooltip" });
    await page(() => document.querySelector(".top-bar-title").style.removeProperty("max-width"));
    await waitFor(() => page(() => document.querySelector(".top-bar-title").title === ""), { what: "the tooltip gone" });
  }));

  test("Tab walks the top bar's controls in their order, each with a visible focus, at 960x640 and 130 %", pictured("topbar-keys", async () => {
    await resize([960, 640], 1.3);
    await page(() => (window.location.hash = "#/members"));
    await titleShows("Members");
    // The control just before the top bar, the sidebar's last.
    await page(() => document.querySelector('.user-card button[aria-label="Lock / switch user"]').focus());
    const walked = [];
    for (let i = 0; i < 9; i++) {
      await session.browser.keys("Tab");
      const focused = await page(() => {
        const active = document.activeElement;
        const rect = active.getBoundingClientRect();
        return {
          name: active.getAttribute("aria-label"),
          inTopBar: active.closest(".top-bar") !== null,
          outline: getComputedStyle(active).outlineStyle,
          // innerWidth is rounded down at 130 %.
          inWindow: rect.left >= 0 && rect.right <= window.innerWidth + 1 && rect.top >= 0 && rect.bottom <= window.innerHeight + 1,
        };
      });
      assert.ok(focused.inTopBar, `Tab ${i + 1} is in the top bar: ${focused.name}`);
      assert.notEqual(focused.outline, "none", `${focused.name} shows its focus`);
      assert.ok(focused.inWindow, `${focused.name} is in the window`);
      walked.push(focused.name);
      if (focused.name === "Dashboard guide") await shoot("topbar-focus");
    }
    assert.deepEqual(walked, [
      "System", "Light", "Dark", "Keyboard shortcuts", "Dashboard guide", "Lock", "Minimize window", "Maximize window", "Close window",
    ]);
  }));

  test("the date picker works by keyboard alone", pictured("5", async () => {
    await resize([960, 640], 1.3);
    await show(TABLES[1]);
    const pickerButton = 'button[aria-haspopup="dialog"][aria-label^="From"]';
    await page((s) => document.querySelector(s).focus(), pickerButton);
    await session.browser.keys("Enter");
    const start = await waitFor(() => page(() => document.activeElement?.dataset.date), { what: "a day focused in the calendar" });
    assert.equal(start, await page(() => document.querySelector('.date-day[aria-pressed="true"]')?.dataset.date));

    const move = async (key) => {
      await session.browser.keys(key);
      return page(() => document.activeElement?.dataset.date);
    };
    // Backwards, so that the latest allowed day (today) never stops a move.
    const previous = await move("ArrowLeft");
    assert.equal(new Date(`${start}T12:00`) - new Date(`${previous}T12:00`), 86400000);
    const monthBefore = await move("PageUp");
    assert.equal((Number(monthBefore.slice(5, 7)) % 12) + 1, Number(previous.slice(5, 7)));
    const back = await move("PageDown");
    assert.equal(back.slice(0, 7), previous.slice(0, 7));

    // Tab walks the calendar's own controls and never leaves it.
    for (let i = 0; i < 12; i++) {
      await session.browser.keys("Tab");
      assert.ok(await page(() => document.activeElement?.closest(".date-popover") !== null), `Tab ${i + 1} stays in the calendar`);
    }
    await page((day) => document.querySelector(`[data-date="${day}"]`).focus(), back);
    await session.browser.keys("Enter");
    await waitFor(() => page(() => document.querySelector(".date-popover") === null), { what: "the calendar to close" });
    const label = await page((s) => document.activeElement === document.querySelector(s) && document.activeElement.getAttribute("aria-label"), pickerButton);
    assert.ok(label, "the focus is back on the picker's button");
    const shown = new Date(`${back}T12:00`).toLocaleDateString(undefined, { dateStyle: "medium" });
    assert.equal(await page((s) => document.querySelector(s).textContent, pickerButton), shown);

    await session.browser.keys("Enter");
    await waitFor(() => page(() => document.activeElement?.dataset.date), { what: "the calendar again" });
    await session.browser.keys("Escape");
    await waitFor(() => page(() => document.querySelector(".date-popover") === null), { what: "Escape to close it" });
    assert.ok(await page((s) => document.activeElement === document.querySelector(s), pickerButton));
  }));

  test("Tab stays inside an open dialog and the focus returns to its opener", pictured("6", async () => {
    await resize([960, 640], 1.3);
    await page(() => (window.location.hash = "#/members"));
    await clickCentre("button", "+ New member");
    await waitFor(() => page(() => document.querySelector(".member-form") !== null), { what: "the member form" });
    const visited = new Set();
    for (let i = 0; i < 40; i++) {
      await session.browser.keys(i % 9 === 8 ? ["Shift", "Tab"] : "Tab");
      const where = await page(() => {
        const active = document.activeElement;
        return active?.closest(".modal") ? active.getAttribute("aria-label") || active.textContent.trim().slice(0, 20) || active.tagName : null;
      });
      assert.ok(where, `Tab ${i + 1} stays in the dialog`);
      visited.add(where);
    }
    assert.ok(visited.has("Close"), "Tab wraps round to the first control");
    await session.browser.keys("Escape");
    await waitFor(() => page(() => document.querySelector(".modal") === null), { what: "the dialog to close" });
    assert.equal(await page(() => document.activeElement?.textContent), "+ New member");
  }));

  test("the receipt designer's preview breaks its lines where the paper does", pictured("designer", async () => {
    await resize([1100, 720], 1);
    await page(() => (window.location.hash = "#/settings/receipts"));
    await waitFor(() => page(() => document.querySelector(".designer-preview .receipt") !== null), { what: "the preview" });
    const differences = await page(() => {
      const shown = document.querySelector(".designer-preview .receipt");
      // The same receipt laid out at paper size, unscaled, out of sight.
      const paper = document.createElement("div");
      paper.style.cssText = "position:fixed;left:-5000px;top:0;visibility:hidden";
      paper.append(shown.cloneNode(true));
      document.body.append(paper);
      const inPreview = [...shown.querySelectorAll("*")];
      const onPaper = [...paper.firstChild.querySelectorAll("*")];
      const found = inPreview
        .map((element, i) => [element, onPaper[i]])
        .filter(([a, b]) => a.offsetHeight !== b.offsetHeight)
        .map(([a, b]) => `${a.className}: ${a.offsetHeight} != ${b.offsetHeight}`);
      paper.remove();
      const zoom = Number(document.querySelector(".designer-preview .receipt-zoom").dataset.zoom);
      const contact = [...shown.querySelectorAll(".rcpt-a4-contact")].map((line) => line.innerText);
      return { found, zoom, contact };
    });
    assert.ok(differences.zoom < 1, `the preview is scaled down (${differences.zoom})`);
    assert.deepEqual(differences.found, []);
    assert.ok(differences.contact.some((line) => line.includes("  ·  ")), `the separator keeps its spaces: ${differences.contact}`);
  }));

  test("the navigation scrolls above the user card at 1100x800 and 130 %", pictured("7", async () => {
    await resize([1100, 800], 1.3);
    const layout = await page(async () => {
      const nav = document.querySelector(".sidebar-nav");
      const card = document.querySelector(".user-card").getBoundingClientRect();
      const settings = document.querySelector('[data-tour="nav-settings"]');
      settings.scrollIntoView({ block: "nearest" });
      await new Promise((done) => requestAnimationFrame(() => done()));
      const rect = settings.getBoundingClientRect();
      const hit = document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2);
      return {
        scrolls: nav.scrollHeight > nav.clientHeight,
        navBottom: nav.getBoundingClientRect().bottom,
        cardTop: card.top,
        cardBottom: card.bottom,
        height: window.innerHeight,
        reached: settings.contains(hit),
      };
    });
    assert.ok(layout.navBottom <= layout.cardTop + 1, `the navigation ends above the user card: ${JSON.stringify(layout)}`);
    assert.ok(layout.cardBottom <= layout.height + 1, "the user card stays in the window");
    assert.ok(layout.reached, "Settings is reachable");
  }));

  test("a double click on the title bar maximises and restores the window; pressing and moving still drags it", pictured("8", async () => {
    await resize([1280, 820], 1);
    const main = await mainWindow();
    // An empty spot of the top bar, left of its buttons, and the page title,
    // which takes the pointer itself (for its tooltip).
    const { spot, title } = await page(() => {
      const bar = document.querySelector(".top-bar").getBoundingClientRect();
      const crumb = document.querySelector(".breadcrumb").getBoundingClientRect();
      const name = document.querySelector(".top-bar-title").getBoundingClientRect();
      const y = Math.round(bar.top + bar.height / 2);
      return { spot: { x: Math.round(crumb.right - 30), y }, title: { x: Math.round(name.left + name.width / 2), y } };
    });
    const doubleClick = (at) =>
      run("xdotool", ["mousemove", "--window", main.id, String(at.x), String(at.y), "click", "--repeat", "2", "--delay", "90", "1"]);

    await doubleClick(spot);
    await waitFor(async () => (await windowState(main.id)).maximized, { what: "the window to maximise" });
    // Far enough apart that the next two presses count as a double click of their own.
    await sleep(1200);
    await doubleClick(title);
    await waitFor(async () => !(await windowState(main.id)).maximized, { what: "the window to restore" });
    const restored = await waitFor(async () => {
      const w = (await programWindows(pid)).find(isMain);
      return w?.width === 1280 ? w : null;
    }, { what: "the window back at its size" });

    await sleep(400);
    await run("xdotool", ["mousemove", "--window", main.id, String(spot.x), String(spot.y), "mousedown", "1"]);
    try {
      for (let step = 1; step <= 10; step++) {
        await run("xdotool", ["mousemove", String(restored.x + spot.x + step * 6), String(restored.y + spot.y + step * 4)]);
        await sleep(30);
      }
      await waitFor(async () => {
        const w = (await programWindows(pid)).find(isMain);
        return w && (w.x !== restored.x || w.y !== restored.y);
      }, { what: "the window to move" });
    } finally {
      await run("xdotool", ["mouseup", "1"]);
    }
  }));
});
