// Long plan names, short windows and narrow paper in the real program: the
// profile's plans fold inside their card and its head badge wraps inside the
// head; the member card cuts a plan's name, never its end date, on screen and
// on paper; the live attendance desk opens with its head in view; the 80 mm
// roll keeps a plan's dates whole; the receipt designer forgets a refusal
// with the draft it was about; the fields that lay out alone take the size a
// box in the flow would; the sidebar's user card shows a short name whole.
// Screenshots and PDFs go to build/.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { OWNER, freshHome, openSession, waitFor } from "../support/harness.js";
import { pressKeys, typeText } from "../support/keyboard.js";
import { pdfInfo, pdfToPng, printToPdf } from "../support/print.js";
import { screen, shots } from "../support/screen.js";

const run = promisify(execFile);

const STUDENT_PLAN = "Student monthly — weekday mornings only, valid ID required at the front desk";
const WEEKEND_PLAN = "Weekend warrior";
const ANNUAL_PLAN = "Annual family membership";
// "Colombo city gym": at both sizes the sidebar's cut falls inside ව්‍යා, letters joined through U+200D.
const SINHALA_GYM = "කොළඹ නගර ව්\u200Dයායාම ශාලාව";
const ANNUAL_START = "2026-12-14";
const MANAGER = { fullName: "Maya Manager", email: "maya@example.com", password: "Manager-pass-123" };
const SMALL = [[960, 640], 1.3];
const DEFAULT = [[1280, 820], 1];
const sizeName = ([size, scale]) => `${size.join("x")} at ${scale * 100} %`;
const shotName = ([size, scale]) => `${size.join("x")}-${scale * 100}`;

/** pdftotext's words of a PDF, spaces squeezed. */
async function pdfText(pdf) {
  const { stdout } = await run("pdftotext", [pdf, "-"]);
  return stdout.replace(/\s+/g, " ");
}

describe("long names, short windows and narrow paper", () => {
  let home;
  let session;
  let pid;
  const members = {}; // student, weekend, monthly, annual -> id

  const { page, invokeOk, setUpGymAsOwner, shoot, mainWindow, refreshWorkspace, resize, signInAs, frames, fontsReady, press, dialogTitle, closeDialogs, textScale } = screen({
    session: () => session,
    pid: () => pid,
    prefix: "fitting",
  });

  const openProfile = async (id) => {
    await closeDialogs();
    await page((member) => (window.location.hash = `#/members/${member}`), id);
    await waitFor(() => page(() => document.querySelector(".profile-title h1") !== null), { what: "the profile" });
    await frames();
  };
  const openTab = async (name) => {
    await press(name, "[role=tablist]");
    await waitFor(() => page((n) => document.querySelector("[role=tab][aria-selected=true]")?.textContent === n, name), { what: `the ${name} tab` });
    await frames();
  };
  /** The page area's sideways overflow, in CSS pixels (0 when it fits; widths round 1 px apart at 130 %). */
  const sidewaysOverflow = () =>
    page(() => {
      const area = document.querySelector(".page-area");
      const over = area.scrollWidth - area.clientWidth;
      return over > 1 ? over : 0;
    });

  before(async () => {
    mkdirSync(shots, { recursive: true });
    home = freshHome();
    session = await openSession(home);
    pid = await session.pid();
    await setUpGymAsOwner();
    const monthly = (await invokeOk("list_packages", {})).find((pack) => pack.name === "Monthly").id;
    const student = await invokeOk("save_package", { input: { name: STUDENT_PLAN, price: 3500, durationValue: 1, durationUnit: "MONTHS" } });
    const weekend = await invokeOk("save_package", { input: { name: WEEKEND_PLAN, price: 2500, durationValue: 1, durationUnit: "MONTHS" } });
    for (const [key, fullName, packageId] of [
      ["student", "Kasun Perera", student],
      ["weekend", "Nimali Fernando", weekend],
      ["monthly", "Ruwan Silva", monthly],
    ]) {
      members[key] = await invokeOk("save_member", { input: { fullName, phone: `07710000${10 + Object.keys(members).length}` } });
      await invokeOk("assign_package", { input: { memberId: members[key], packageId, payNow: true, method: "CASH" } });
      await invokeOk("manual_check_in", { memberId: members[key] });
    }
    // A year's plan from a fixed day: its payment reads "Annual family membership (2026-12-14 to 2027-12-13)",
    // whose line ends inside the second date at the smallest size.
    const annual = await invokeOk("save_package", { input: { name: ANNUAL_PLAN, price: 42000, durationValue: 12, durationUnit: "MONTHS" } });
    members.annual = await invokeOk("save_member", { input: { fullName: "Dilini Jayasuriya" } });
    await invokeOk("assign_package", { input: { memberId: members.annual, packageId: annual, startDate: ANNUAL_START, payNow: true, method: "CASH" } });
    await invokeOk("create_user", { input: { ...MANAGER, role: "MANAGER" } });
    await refreshWorkspace();
    await mainWindow();
  });

  after(async () => {
    // The next program starts at its default size and text.
    await page(() => localStorage.removeItem("ombrelin.textScale")).catch(() => {});
    await session?.close();
    home?.remove();
  });

  for (const where of [SMALL, [[960, 640], 1.2], DEFAULT]) {
    test(`the plans tab folds inside its card, dates whole and Cancel in reach by Tab, at ${sizeName(where)}`, async () => {
      await resize(...where);
      await openProfile(members.student);
      await openTab("Plans");
      await waitFor(() => page(() => document.querySelector(".member-plans-table tbody tr td button") !== null), { what: "the plan's Cancel" });
      await frames();
      const problems = await page(async () => {
        const found = [];
        const table = document.querySelector(".member-plans-table");
        const card = table.closest(".card");
        const box = card.getBoundingClientRect();
        if (card.scrollWidth > card.clientWidth + 1) found.push(`card scrolls sideways: ${card.scrollWidth} > ${card.clientWidth}`);
        for (const cell of table.querySelectorAll("tbody td")) {
          const rect = cell.getBoundingClientRect();
          if (rect.left < box.left - 1 || rect.right > box.right + 1) found.push(`cell outside its card: ${cell.textContent}`);
        }
        for (const cell of table.querySelectorAll('tbody td[data-label="From"], tbody td[data-label="To"]')) {
          const words = document.createRange();
          words.selectNodeContents(cell);
          const lines = new Set([...words.getClientRects()].map((r) => Math.round(r.top)));
          if (lines.size !== 1) found.push(`date on ${lines.size} lines: ${cell.textContent}`);
        }
        const cancel = table.querySelector("tbody button");
        cancel.scrollIntoView({ block: "nearest" });
        await new Promise((done) => requestAnimationFrame(() => done()));
        const r = cancel.getBoundingClientRect();
        if (r.left < box.left || r.right > box.right || r.right > window.innerWidth) found.push(`Cancel outside: ${r.left}-${r.right} in ${box.right}, window ${window.innerWidth}`);
        else if (!cancel.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2))) found.push("Cancel covered");
        return found;
      });
      assert.deepEqual(problems, []);
      assert.equal(await sidewaysOverflow(), 0);
      await page(() => document.querySelector(".member-plans-table").closest(".card").scrollIntoView({ block: "end" }));
      await shoot(`plans-${shotName(where)}`);

      // From the selected tab the next Tab is the plan's Cancel; the card does not scroll the package away.
      const main = await mainWindow();
      await page(() => document.querySelector("[role=tab][aria-selected=true]").focus());
      await pressKeys(main.id, "Tab");
      const focused = await waitFor(
        () =>
          page(() => {
            const active = document.activeElement;
            if (active?.textContent.trim() !== "Cancel") return null;
            const card = active.closest(".card");
            const name = card.querySelector("tbody td:first-child").getBoundingClientRect();
            const box = card.getBoundingClientRect();
            const r = active.getBoundingClientRect();
            return {
              cardScrolled: card.scrollLeft,
              packageInCard: name.left >= box.left - 1 && name.right <= box.right + 1,
              // innerWidth and innerHeight are rounded down at fractional text sizes.
              cancelInWindow: r.left >= 0 && r.right <= window.innerWidth + 1 && r.top >= 0 && r.bottom <= window.innerHeight + 1,
            };
          }),
        { what: "the focus on Cancel" },
      );
      assert.deepEqual(focused, { cardScrolled: 0, packageInCard: true, cancelInWindow: true });
    });
  }

  for (const where of [SMALL, DEFAULT]) {
    test(`a long plan name wraps the head badge inside the head, whole, and no tab scrolls sideways at ${sizeName(where)}`, async () => {
      await resize(...where);
      await openProfile(members.student);
      const badge = await page(() => {
        const element = document.querySelector(".profile-title .badge");
        const head = element.closest(".profile-head").getBoundingClientRect();
        const r = element.getBoundingClientRect();
        const words = document.createRange();
        words.selectNodeContents(element);
        const text = words.getBoundingClientRect();
        return {
          text: element.textContent,
          inHead: r.left >= head.left - 1 && r.right <= head.right + 1,
          inWindow: r.right <= window.innerWidth + 1,
          whole: text.left >= r.left - 1 && text.right <= r.right + 1 && element.scrollWidth <= element.clientWidth + 1,
        };
      });
      assert.deepEqual(badge, { text: `${STUDENT_PLAN} · Active`, inHead: true, inWindow: true, whole: true });
      await shoot(`head-${shotName(where)}`);
      const overflow = {};
      for (const tab of ["Plans", "Payments", "Attendance", "Profile"]) {
        await openTab(tab);
        overflow[tab] = await sidewaysOverflow();
      }
      assert.deepEqual(overflow, { Plans: 0, Payments: 0, Attendance: 0, Profile: 0 });
    });
  }

  test(`the member card cuts a long plan name, never " · until " and the date, on screen and on paper`, async () => {
    await resize(...SMALL);
    for (const [key, plan] of [["weekend", WEEKEND_PLAN], ["student", STUDENT_PLAN]]) {
      await openProfile(members[key]);
      await press("Member card", ".profile-actions");
      await waitFor(() => page(() => document.querySelector(".member-card-qr-box img") !== null), { what: "the card's QR image" });
      await fontsReady();
      await frames();
      const line = await page(() => {
        const end = document.querySelector(".member-card-plan-end");
        const name = document.querySelector(".member-card-plan-name");
        const words = end.closest(".member-card-words").getBoundingClientRect();
        const r = end.getBoundingClientRect();
        const text = document.createRange();
        text.selectNodeContents(end);
        const drawn = text.getBoundingClientRect();
        return {
          line: end.parentElement.textContent,
          until: end.textContent,
          endWhole: drawn.width <= r.width + 0.1 && r.right <= words.right + 1,
          nameTooltip: name.title,
          nameCut: name.scrollWidth > name.clientWidth,
        };
      });
      assert.match(line.until, /^· until \S.*\d$/);
      assert.equal(line.line, `${plan} ${line.until}`);
      assert.ok(line.endWhole, `the end date is drawn whole: ${JSON.stringify(line)}`);
      // A short name is whole; a name cut short carries its whole text as a tooltip.
      assert.equal(line.nameCut, key === "student");
      assert.equal(line.nameTooltip, line.nameCut ? plan : "");
      await shoot(`card-${key}`);

      const pdf = await printToPdf(session, join(shots, `e2e-fitting-card-${key}.pdf`), () => press("Print card", ".modal-foot"));
      await pdfToPng(pdf, join(shots, `e2e-fitting-card-${key}-page.png`), 300);
      const printed = await pdfText(pdf);
      assert.ok(printed.includes(line.until), `the printed card reads "${line.until}": ${printed}`);
      if (key === "weekend") assert.ok(printed.includes(`${plan} ${line.until}`), `the printed card reads the whole line: ${printed}`);
      await closeDialogs();
    }
  });

  /** Where the live desk's parts are as the screen opens: each shown in the window, not covered. */
  const liveDesk = () =>
    page(() => {
      const shown = (element) => {
        const r = element.getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return r.top >= 0 && r.left >= 0 && r.bottom <= window.innerHeight + 1 && r.right <= window.innerWidth + 1 && element.contains(hit);
      };
      const head = document.querySelector(".att-head");
      const field = document.querySelector('input[aria-label="Card code"]');
      return {
        scrolled: document.querySelector(".page-area").scrollTop,
        title: shown(head.querySelector("h1")),
        intro: shown(head.querySelector("p")),
        live: shown([...head.querySelectorAll("button")].find((b) => b.textContent === "Live")),
        history: shown([...head.querySelectorAll("button")].find((b) => b.textContent === "History")),
        spotlight: shown(document.querySelector(".att-spotlight h2")),
        cardCode: shown(field),
        cardCodeFocused: document.activeElement === field,
        search: shown(document.querySelector('input[aria-label="Search member"]')),
      };
    });

  for (const where of [SMALL, DEFAULT]) {
    test(`the live attendance desk opens with its head, spotlight and both desk fields in view at ${sizeName(where)}`, async () => {
      await resize(...where);
      // Opened from another screen, then with the page started on it.
      for (const open of [() => page(() => (window.location.hash = "#/attendance")), refreshWorkspace]) {
        await open();
        await waitFor(() => page(() => document.querySelectorAll(".att-today li[data-index]").length > 0), { what: "today's rows" });
        await frames();
        assert.deepEqual(await liveDesk(), {
          scrolled: 0, title: true, intro: true, live: true, history: true, spotlight: true, cardCode: true, cardCodeFocused: true, search: true,
        });
      }
      await shoot(`attendance-${shotName(where)}`);
    });
  }

  test("the 80 mm roll breaks a plan payment's description between words, each date whole", async () => {
    await resize(...SMALL);
    const { subscriptions } = await invokeOk("get_member", { id: members.monthly });
    const { startDate, endDate } = subscriptions[0];
    await openProfile(members.monthly);
    await openTab("Payments");
    await press("Receipt", "[role=tabpanel]");
    await waitFor(async () => /^Receipt R-\d+$/.test((await dialogTitle()) ?? ""), { what: "the receipt dialog" });
    await press("80 mm roll", '[role="dialog"]');
    await waitFor(() => page(() => document.querySelector(".print-area .receipt-roll .rcpt-roll-item") !== null), { what: "the roll" });
    await fontsReady();
    const described = await page(() => document.querySelector(".rcpt-roll-item strong").textContent);
    assert.equal(described, `Monthly (${startDate} to ${endDate})`);
    const pdf = await printToPdf(session, join(shots, "e2e-fitting-roll.pdf"), () => press("Print receipt", ".modal-foot"));
    assert.ok(Math.abs((await pdfInfo(pdf)).width - (80 / 25.4) * 72) < 1, "printed on the 80 mm roll");
    await pdfToPng(pdf, join(shots, "e2e-fitting-roll-page.png"), 200);
    const { stdout } = await run("pdftotext", ["-layout", pdf, "-"]);
    const lines = stdout.split("\n").map((line) => line.trim());
    // The description is wider than its column: it takes two lines, each date whole on one of them.
    const first = lines.findIndex((line) => line.startsWith("Monthly ("));
    assert.ok(first >= 0, stdout);
    for (const date of [startDate, endDate]) {
      assert.ok(lines.slice(first, first + 3).some((line) => line.includes(date)), `${date} is whole on a line: ${lines.slice(first, first + 3).join(" | ")}`);
    }
    await closeDialogs();
  });

  test("Discard changes in the receipt designer takes the refused save's message with the draft", async () => {
    await resize(...SMALL);
    await page(() => (window.location.hash = "#/settings/receipts"));
    await waitFor(() => page(() => document.querySelector(".designer-form input[required]") !== null), { what: "the business name" });
    const name = await session.browser.$(".designer-form input[required]");
    const saved = await name.getValue();
    // Enough for the page's own check, too short for the back end's.
    await name.setValue("A");
    await press("Save design", ".designer-actions");
    const alert = () => page(() => document.querySelector('.designer-form [role="alert"]')?.textContent ?? "");
    await waitFor(async () => (await alert()) === "Enter the business name for receipts.", { what: "the refusal" });
    await page(() => document.querySelector(".designer-actions").scrollIntoView({ block: "end" }));
    await shoot("designer-refused");
    // From the keyboard: the button leaves with the draft, and the focus stays in the form.
    await page(() => [...document.querySelectorAll(".designer-actions button")].find((b) => b.textContent === "Discard changes").focus());
    await pressKeys((await mainWindow()).id, "Return");
    await waitFor(async () => (await name.getValue()) === saved, { what: "the saved name back" });
    assert.equal(await alert(), "");
    const focus = await waitFor(
      () => page(() => (document.activeElement !== document.body ? (document.activeElement.closest(".designer-form") ? "form" : "elsewhere") : null)),
      { what: "the focus somewhere", timeout: 3000 },
    ).catch(() => "the page");
    assert.equal(focus, "form");
  });

  test(`Cancel of a plan on the Plans tab, by keys, keeps the focus on the profile at ${sizeName(SMALL)}`, async () => {
    await resize(...SMALL);
    await openProfile(members.monthly);
    await openTab("Plans");
    const main = await mainWindow();
    await waitFor(
      () =>
        page(() => {
          const cancel = document.querySelector(".member-plans-table tbody button");
          cancel?.focus();
          return cancel !== null && document.activeElement === cancel;
        }),
      { what: "the plan's Cancel" },
    );
    await pressKeys(main.id, "Return");
    await waitFor(async () => (await dialogTitle()) === "Cancel plan", { what: "the cancel dialog" });
    await pressKeys(main.id, "M", "o", "v", "e", "d", "Return");
    await waitFor(async () => (await dialogTitle()) === null, { what: "the dialog to close" });
    await waitFor(() => page(() => document.querySelector(".member-plans-table tbody button") === null), { what: "the plan cancelled" });
    const focus = await waitFor(
      () =>
        page(() => {
          const active = document.activeElement;
          if (active === document.body) return null;
          return { inMain: document.querySelector("main").contains(active), tag: active.tagName.toLowerCase() };
        }),
      { what: "the focus somewhere", timeout: 3000 },
    ).catch(() => ({ inMain: false, tag: "body" }));
    assert.equal(focus.inMain, true, JSON.stringify(focus));
    await shoot(`plan-cancelled-${shotName(SMALL)}`);
  });

  /** The ISO dates in the cells' texts: those drawn on one line, and those broken across two. */
  const datesIn = (selector) =>
    page((sel) => {
      const dates = { whole: [], broken: [] };
      for (const cell of document.querySelectorAll(sel)) {
        const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          for (const match of node.data.matchAll(/\d{4}-\d{2}-\d{2}/g)) {
            const range = document.createRange();
            range.setStart(node, match.index);
            range.setEnd(node, match.index + match[0].length);
            const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.bottom)));
            dates[lines.size > 1 ? "broken" : "whole"].push(match[0]);
          }
        }
      }
      return dates;
    }, selector);

  /** Scrolls the cell that reads `text` into the middle of the window, for the screenshot. */
  const showCellOf = async (selector, text) => {
    await page((sel, t) => [...document.querySelectorAll(sel)].find((cell) => cell.textContent.includes(t))?.scrollIntoView({ block: "center" }), selector, text);
    await frames();
  };

  for (const where of [SMALL, DEFAULT]) {
    test(`a plan payment's dates stay whole on the profile's Payments tab and the payments screen at ${sizeName(where)}`, async () => {
      await resize(...where);
      const { subscriptions } = await invokeOk("get_member", { id: members.annual });
      const { startDate, endDate } = subscriptions[0];
      assert.deepEqual([startDate, endDate], [ANNUAL_START, "2027-12-13"]);
      await openProfile(members.annual);
      await openTab("Payments");
      const onProfile = await datesIn("[role=tabpanel] tbody td:first-child");
      await showCellOf("[role=tabpanel] tbody td:first-child", ANNUAL_PLAN);
      await shoot(`profile-payments-${shotName(where)}`);

      await page(() => (window.location.hash = "#/payments"));
      await waitFor(() => page(() => document.querySelectorAll("td.pay-description").length >= 3), { what: "the payments" });
      await fontsReady();
      await frames();
      const listed = await datesIn("td.pay-description");
      await showCellOf("td.pay-description", ANNUAL_PLAN);
      await shoot(`payments-${shotName(where)}`);
      assert.deepEqual({ profile: onProfile.broken, payments: listed.broken }, { profile: [], payments: [] });
      assert.deepEqual(onProfile.whole, [startDate, endDate]);
      assert.ok(listed.whole.includes(startDate) && listed.whole.includes(endDate), JSON.stringify(listed));
    });
  }

  /** Whether `selector` inside the open dialog lies wholly inside its body, the body unscrolled and not needing to scroll. */
  const inDialogBody = (selector) =>
    page((sel) => {
      const dialog = document.querySelector('[role="dialog"]');
      const body = dialog.querySelector(".modal-body").getBoundingClientRect();
      const foot = dialog.querySelector(".modal-foot")?.getBoundingClientRect();
      const target = [...dialog.querySelectorAll(sel)].pop()?.getBoundingClientRect();
      const scroller = dialog.querySelector(".modal-body");
      return {
        found: target !== undefined,
        inBody: target !== undefined && target.top >= body.top - 0.5 && target.bottom <= body.bottom + 0.5,
        aboveFoot: target !== undefined && (!foot || target.bottom <= foot.top + 0.5),
        scrolls: scroller.scrollHeight > scroller.clientHeight + 1,
        scrolled: scroller.scrollTop,
        below: target === undefined ? null : Math.round(target.bottom - body.bottom),
      };
    }, selector);

  for (const where of [SMALL, DEFAULT]) {
    test(`the card dialog shows the whole card above its footer, without scrolling, at ${sizeName(where)}`, async () => {
      await resize(...where);
      await openProfile(members.monthly);
      await press("Member card", ".profile-actions");
      await waitFor(() => page(() => document.querySelector(".member-card-qr-box img") !== null), { what: "the card's QR image" });
      await fontsReady();
      await frames();
      const card = await inDialogBody(".member-card");
      assert.deepEqual(card, { found: true, inBody: true, aboveFoot: true, scrolls: false, scrolled: 0, below: card.below });
      // On screen the card keeps its size where the window has room for it.
      if (where === DEFAULT) assert.equal(await page(() => document.querySelector(".member-card").getBoundingClientRect().width), 428);
      await shoot(`card-dialog-${shotName(where)}`);
      await closeDialogs();
    });
  }

  test("the verify dialog shows a voided receipt's facts down to its Void reason without scrolling", async () => {
    const voided = (await invokeOk("list_payments", { status: "ALL" })).find((row) => row.memberId === members.weekend && row.receiptNo);
    await invokeOk("void_payment", { id: voided.id, reason: "Paid twice at the desk" });
    for (const where of [SMALL, DEFAULT]) {
      await resize(...where);
      await page(() => (window.location.hash = "#/payments"));
      await press("Verify receipt", ".page-head");
      await waitFor(() => page(() => document.activeElement?.getAttribute("aria-label") === "Receipt QR or number"), { what: "the receipt field" });
      const windowId = (await mainWindow()).id;
      await typeText(windowId, voided.receiptNo);
      await waitFor(() => page((n) => document.activeElement?.value === n, voided.receiptNo), { what: "the typed number" });
      await pressKeys(windowId, "Return");
      await waitFor(() => page(() => document.querySelector(".verify-facts") !== null), { what: "the receipt's facts" });
      await fontsReady();
      await frames();
      assert.equal(await page(() => [...document.querySelectorAll(".verify-facts dt")].pop().textContent), "Void reason");
      const reason = await inDialogBody(".verify-facts > div:last-child dd");
      // Seen as the result arrives, the body where it was.
      assert.deepEqual(reason, { found: true, inBody: true, aboveFoot: true, scrolls: reason.scrolls, scrolled: 0, below: reason.below }, sizeName(where));
      await shoot(`verify-voided-${shotName(where)}`);
      await closeDialogs();
    }
  });

  /**
   * Whether the element's drawn text ends in an ellipsis, read from the screen: the last few pixel columns of
   * its ink are dots low on the line, where a cut letter would reach up.
   */
  const drawnWithEllipsis = async (selector) => {
    const box = await page((sel, scale) => {
      const element = document.querySelector(sel);
      const rect = element.getBoundingClientRect();
      const text = document.createRange();
      text.selectNodeContents(element);
      return {
        cut: text.getBoundingClientRect().width > rect.width + 0.1,
        crop: `${Math.ceil(rect.width * scale)}x${Math.ceil(rect.height * scale)}+${Math.floor(rect.left * scale)}+${Math.floor(rect.top * scale)}`,
      };
    }, selector, textScale());
    const { id } = await mainWindow();
    const { stdout } = await run("sh", [
      "-c",
      'import -window "$0" -crop "$1" +repage png:- | convert png:- -colorspace Gray -auto-level -threshold 50% -trim +repage -gravity East -crop 6x1000+0+0 +repage -trim -format "%h" info:',
      id,
      box.crop,
    ]);
    return { cut: box.cut, lastInkHeight: Number(stdout), ellipsis: Number(stdout) <= 4 };
  };

  test("a Sinhala gym name cut inside its joined letters ends in an ellipsis in the sidebar, at both sizes and in both themes", async () => {
    const settings = await invokeOk("get_settings");
    await invokeOk("update_settings", { input: { ...settings, gymName: SINHALA_GYM } });
    try {
      const seen = {};
      const expected = {};
      for (const where of [SMALL, DEFAULT]) {
        await resize(...where);
        await waitFor(() => page((n) => document.querySelector(".workspace-name")?.textContent === n, SINHALA_GYM), { what: "the new name" });
        await fontsReady();
        for (const theme of ["light", "dark"]) {
          await page((t) => document.documentElement.setAttribute("data-theme", t), theme);
          await frames();
          const { cut, ellipsis } = await drawnWithEllipsis(".workspace-name");
          seen[`${sizeName(where)}, ${theme}`] = { cut, ellipsis };
          expected[`${sizeName(where)}, ${theme}`] = { cut: true, ellipsis: true };
        }
        await page(() => document.documentElement.removeAttribute("data-theme"));
        await shoot(`sinhala-gym-name-${shotName(where)}`);
      }
      assert.deepEqual(seen, expected);
    } finally {
      await invokeOk("update_settings", { input: settings });
    }
  });

  // A search box lies over a place in the flow, and a profile name field is
  // contained, so that a key lays out the box alone; each must still be drawn
  // exactly as the same box in the flow would be: the same size where it
  // stands, with room for its text.
  const FIELDS_LAID_OUT_ALONE = [
    { hash: "#/members", field: "input[aria-label='Search members']" },
    { hash: "#/attendance", field: "input[aria-label='Search member']" },
    ...["Gym name", "Branch name", "Owner name"].map((label) => ({ hash: "#/settings/profile", field: label })),
  ];
  for (const where of [SMALL, DEFAULT]) {
    test(`search boxes and the profile's name fields take the size a box in the flow would, at ${sizeName(where)}`, async () => {
      await resize(...where);
      for (const { hash, field } of FIELDS_LAID_OUT_ALONE) {
        await page((to) => (window.location.hash = to), hash);
        await waitFor(() => page(() => document.querySelector("input.lays-out-alone") !== null), { what: `a field on ${hash}` });
        await fontsReady();
        await frames();
        const sizes = await page((field) => {
          const input =
            document.querySelector(field) ??
            [...document.querySelectorAll("label.field")].find((label) => label.querySelector(".field-label")?.textContent === field)?.querySelector("input");
          const place = input.closest(".search-box") ?? input;
          const drawn = place.getBoundingClientRect();
          const box = input.getBoundingClientRect();
          // Heights round a pixel apart at 130 %.
          const textFits = input.scrollHeight <= input.clientHeight + 1;
          // The same box as it would stand in the flow, in the place's stead.
          const inFlow = input.cloneNode(true);
          inFlow.classList.remove("lays-out-alone");
          if (place !== input) inFlow.classList.add(...[...place.classList].filter((name) => name !== "search-box"));
          place.style.display = "none";
          place.after(inFlow);
          const flowing = inFlow.getBoundingClientRect();
          inFlow.remove();
          place.style.display = "";
          const size = (rect) => [rect.left, rect.top, rect.width, rect.height].map((n) => Math.round(n * 100) / 100);
          return { place: size(drawn), box: size(box), inFlow: size(flowing), textFits };
        }, field);
        const what = `${field} on ${hash} at ${sizeName(where)}`;
        assert.deepEqual(sizes.box, sizes.place, `${what}: the box fills its place`);
        assert.deepEqual(sizes.place, sizes.inFlow, `${what}: the place is where and as large as the box in the flow`);
        assert.ok(sizes.textFits, `${what}: the text has room`);
      }
    });
  }

  for (const where of [DEFAULT, SMALL]) {
    test(`the sidebar's user card shows "${MANAGER.fullName}" whole at ${sizeName(where)}`, async () => {
      await signInAs({ email: MANAGER.email, password: MANAGER.password });
      await resize(...where);
      const name = await page(() => {
        const element = document.querySelector(".user-words strong");
        const words = document.createRange();
        words.selectNodeContents(element);
        return { text: element.textContent, drawn: words.getBoundingClientRect().width, room: element.getBoundingClientRect().width };
      });
      assert.equal(name.text, MANAGER.fullName);
      assert.ok(name.drawn <= name.room + 0.1, `the name needs ${name.drawn} px in ${name.room} px`);
      await shoot(`user-card-${shotName(where)}`);
      await signInAs(OWNER);
    });
  }
});
