// What the desk must see at the smallest window (960 × 640) at the largest
// text (130 %), by real X keys from xdotool: punch toasts on screen while the
// focus rests in the members search box or on a heading, a refused save
// beside the field it names (also in Tamil), Ctrl+F / Ctrl+2 on Members
// already shown, Package saved clear of the row it added, the live card
// while the day's list loads, an amount kept whole beside its currency, a
// date-time on one line, and the sign-in after a restore opening the
// overview. Each case leaves its screenshots at this size and at 1280 × 820
// with 100 % text.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { execFile } from "node:child_process";
import { join } from "node:path";
import { promisify } from "node:util";
import { freshHome, OWNER, openSession, waitFor } from "../support/harness.js";
import { focusIs, pressKeys, typeText } from "../support/keyboard.js";
import { LARGEST_TEXT, refusalBeside as refusalAt, screen, shootersAt, SMALLEST } from "../support/screen.js";
import { localNow } from "../support/terminal.js";

const run = promisify(execFile);
// The shortest time a toast stays (news; problems stay longer).
const SHORTEST_TOAST_MS = 4000;

describe("at 960 × 640 with 130 % text", () => {
  let home;
  let session;
  let windowId;
  let gatewayPort;
  const { page, invokeOk, setUpGymAsOwner, mainWindow, resize, closeDialogs, shoot: shootHere } = screen({
    session: () => session,
    pid: () => session.pid(),
    prefix: "smallest",
  });
  const shoot = shootersAt({ page, mainWindow, shoot: shootHere });
  const keys = (...names) => pressKeys(windowId, ...names);
  const heading = (text) =>
    waitFor(() => page((t) => [...document.querySelectorAll("h1")].some((h) => h.textContent.trim() === t), text), { what: text });
  const searchFocused = () => focusIs(page, "the members search box", (now) => now.tag === "input" && now.type === "search");
  const refusalBeside = (text, area) => refusalAt(page, text, area);
  const dismissToasts = () => page(() => document.querySelectorAll(".toast-dismiss").forEach((b) => b.click()));
  /** The toasts drawn inside the window, and whether the stack is shown at all. */
  const toastsInView = () =>
    page(() => {
      const stack = document.querySelector(".toast-stack");
      const shown = [...document.querySelectorAll(".toast")].filter((toast) => {
        const box = toast.getBoundingClientRect();
        return box.width > 0 && box.top >= -0.5 && box.bottom <= window.innerHeight + 0.5;
      });
      return { display: stack ? getComputedStyle(stack).display : null, texts: shown.map((t) => t.querySelector(".toast-body span").textContent) };
    });

  before(async () => {
    home = freshHome();
    // Back up now writes here, and Restore from a backup reads it.
    home.env.OMBRELIN_AUTOMATION_DIALOG_PATH = join(home.data, "smallest-backup.db");
    session = await openSession(home);
    await setUpGymAsOwner();
    gatewayPort = (await invokeOk("get_settings", {})).gatewayPort;
    for (const [name, user] of [
      ["Nia Noplan", "601"],
      ["Kasun Silva", "602"],
    ]) {
      const id = await invokeOk("save_member", { input: { fullName: name } });
      await invokeOk("link_device_user", { memberId: id, deviceUserId: user });
    }
    await invokeOk("save_member", { input: { fullName: "Anoma Wickramasinghe", phone: "0771234567" } });
    windowId = (await mainWindow()).id;
    await resize(SMALLEST, LARGEST_TEXT);
  });

  after(async () => {
    await session?.close();
    home?.remove();
  });

  test("three punches in one upload show on screen while the focus rests in the members search box, and stay", async () => {
    const serial = "SMALL-SIM1";
    const base = `http://127.0.0.1:${gatewayPort}/iclock/cdata?SN=${serial}`;
    await fetch(`${base}&options=all`).then((r) => r.text());
    const device = (await invokeOk("gateway_overview", {})).devices.find((d) => d.serialNumber === serial);
    await invokeOk("accept_device", { id: device.id, address: device.waitingIp });
    await keys("ctrl+2");
    await heading("Members");
    await searchFocused();
    // How long each toast shown from here on stays in the page.
    await page(() => {
      const lives = (window.__toastLives = []);
      const born = new Map();
      const toastsIn = (node) => (node.nodeType === 1 ? [node, ...node.querySelectorAll(".toast")].filter((n) => n.classList.contains("toast")) : []);
      new MutationObserver((changes) => {
        const at = performance.now();
        for (const change of changes) {
          change.addedNodes.forEach((node) => toastsIn(node).forEach((toast) => born.set(toast, at)));
          change.removedNodes.forEach((node) => toastsIn(node).forEach((toast) => born.has(toast) && lives.push(at - born.get(toast))));
        }
      }).observe(document.body, { childList: true, subtree: true });
    });
    const now = localNow();
    await fetch(`${base}&table=ATTLOG`, { method: "POST", body: ["601", "602", "699"].map((user) => `${user}\t${now}\t0\n`).join("") }).then((r) =>
      r.text(),
    );
    const seen = await waitFor(
      async () => {
        const now = await toastsInView();
        return now.texts.length === 3 && now;
      },
      { what: "all three punch toasts in the window" },
    );
    assert.ok(seen.texts.includes("Nia Noplan checked in, but: No active plan."), JSON.stringify(seen));
    assert.notEqual(seen.display, "none", JSON.stringify(seen));
    await searchFocused();
    await shoot("punch-toasts-search");
    // Nothing else happens at the desk: each stays until its own time is up
    // (a busy machine makes that later, never sooner).
    const lives = await waitFor(() => page(() => window.__toastLives.length >= 3 && window.__toastLives), { what: "the three toasts to go by themselves" });
    assert.ok(
      lives.every((life) => life >= SHORTEST_TOAST_MS),
      `a toast left before ${SHORTEST_TOAST_MS} ms: ${JSON.stringify(lives.map(Math.round))}`,
    );
    await searchFocused();
  });

  test("the unknown user's Last scan in Unlinked machine users stands on one line", async () => {
    await page(() => (window.location.hash = "#/devices"));
    const lines = await waitFor(
      () =>
        page(() => {
          const table = [...document.querySelectorAll("table")].find((t) => [...t.querySelectorAll("th")].some((th) => th.textContent === "Last scan"));
          const row = table && [...table.querySelectorAll("tbody tr")].find((r) => r.textContent.includes("699"));
          if (!row) return null;
          const column = [...table.querySelectorAll("th")].findIndex((th) => th.textContent === "Last scan");
          const range = document.createRange();
          range.selectNodeContents(row.cells[column]);
          // One line: every piece of the text shares the first one's top.
          const tops = new Set([...range.getClientRects()].map((box) => Math.round(box.top)));
          // The row's last control stands inside the card.
          const overhang = Math.round(row.cells[row.cells.length - 1].querySelector("button").getBoundingClientRect().right - table.closest(".card").getBoundingClientRect().right);
          return { text: row.cells[column].textContent, lines: tops.size, overhang: Math.max(0, overhang) };
        }),
      { what: "the unlinked user's row" },
    );
    assert.equal(lines.lines, 1, JSON.stringify(lines));
    assert.equal(lines.overhang, 0, JSON.stringify(lines));
    await page(() =>
      [...document.querySelectorAll("tbody tr")].find((r) => r.textContent.includes("699"))?.scrollIntoView({ block: "center" }),
    );
    await shoot("unlinked-last-scan");
  });

  test("a member's Last visit stands on one line in the members list, at this size and at 1280 × 820", async () => {
    const anoma = (await invokeOk("list_members", {})).find((member) => member.fullName === "Anoma Wickramasinghe");
    await invokeOk("manual_check_in", { memberId: anoma.id });
    await keys("ctrl+2");
    await heading("Members");
    // The check-in's own toast may stand over the first row.
    await waitFor(() => page(() => document.querySelector(".toast") !== null), { what: "the check-in's toast", timeout: 5000 }).catch(() => {});
    await dismissToasts();
    const lastVisitLines = () =>
      waitFor(
        () =>
          page(() => {
            const cell = [...document.querySelectorAll('td[data-label="Last visit"]')].find((c) => /\d/.test(c.textContent));
            if (!cell) return null;
            const range = document.createRange();
            range.selectNodeContents(cell);
            // A line is the boxes standing side by side: a glyph of another font may stand a little higher.
            const boxes = [...range.getClientRects()].filter((box) => box.width > 0).sort((a, b) => a.top - b.top);
            const lines = boxes.filter((box, i) => i === 0 || box.top >= boxes[i - 1].bottom - 1).length;
            return { text: cell.textContent, lines, boxes: boxes.map((box) => [Math.round(box.left), Math.round(box.top), Math.round(box.bottom)]) };
          }),
        { what: "a member's Last visit" },
      );
    const oneLine = async () => {
      const seen = await lastVisitLines();
      assert.equal(seen.lines, 1, JSON.stringify(seen));
    };
    await oneLine();
    await shoot("members-last-visit", oneLine);
  });

  test("Ctrl+F and Ctrl+2 on Members already shown put the keyboard in the search box every time", async () => {
    await keys("ctrl+1");
    await keys("ctrl+f");
    await searchFocused();
    for (const key of ["ctrl+f", "ctrl+2"]) {
      await keys("Tab", "Tab");
      await focusIs(page, "a control past the search box", (now) => now.type !== "search");
      await keys(key);
      await searchFocused();
    }
    await shoot("search-focused");
  });

  test("another member's phone: the refusal stands in view beside Phone, which is marked", async () => {
    await keys("ctrl+shift+n");
    await waitFor(() => page(() => document.querySelector('[role="dialog"] h2')?.textContent === "New member"), { what: "the member form" });
    await focusIs(page, "Full name", (now) => now.tag === "input");
    await typeText(windowId, "Ravi Perera");
    await keys("Tab");
    await focusIs(page, "Phone", (now) => now.type === "tel");
    await typeText(windowId, "0771234567");
    await keys("Return");
    const place = await refusalBeside("Anoma Wickramasinghe already uses this phone number.", '[role="dialog"] .modal-body');
    assert.deepEqual(place, { inView: true, focused: "tel", invalid: "true", beside: true, labelInView: true });
    await shoot("member-phone-refused");
    await keys("Escape");
  });

  test("the gym profile in Tamil: a one-letter gym name is refused in view beside the gym name, which is marked", async () => {
    await closeDialogs();
    await page(() => {
      localStorage.setItem("velmar.gym.settings-language", "ta");
      window.location.hash = "#/settings/profile";
    });
    await session.browser.refresh();
    const gymName = await waitFor(
      () =>
        page(() => {
          const field = document.querySelector(".settings-grid .field input");
          field?.focus();
          return field && document.activeElement === field && field.closest(".field").querySelector(".field-label").textContent;
        }),
      { what: "the gym name field" },
    );
    assert.notEqual(gymName, "Gym name", "the section's labels are in Tamil");
    await keys("ctrl+a");
    await typeText(windowId, "a");
    await keys("Return");
    const place = await refusalBeside("Enter the gym name.", ".page-area");
    assert.deepEqual(place, { inView: true, focused: "text", invalid: "true", beside: true, labelInView: true });
    await shoot("profile-refused-tamil");
    await page(() => localStorage.setItem("velmar.gym.settings-language", "en"));
  });

  test("Package saved keeps clear of the row the header's + New package added", async () => {
    await closeDialogs();
    await page(() => (window.location.hash = "#/packages"));
    await heading("Packages");
    await page(() => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "+ New package").focus());
    await keys("Return");
    await waitFor(() => page(() => document.querySelector('[role="dialog"] h2')?.textContent === "New package"), { what: "the package form" });
    await focusIs(page, "Name", (now) => now.tag === "input");
    await typeText(windowId, "Quarterly Plus");
    await keys("Tab", "Tab");
    await focusIs(page, "Price", (now) => now.type === "number");
    await keys("ctrl+a");
    await typeText(windowId, "12500");
    await keys("Tab", "ctrl+a");
    await typeText(windowId, "3");
    await keys("Return");
    const overlap = await waitFor(
      () =>
        page(() => {
          const toast = [...document.querySelectorAll(".toast")].find((t) => t.textContent.includes("Package saved"));
          const row = [...document.querySelectorAll(".packages-table tbody tr")].find((r) => r.textContent.includes("Quarterly Plus"));
          if (!toast || !row || document.querySelector('[role="dialog"]')) return null;
          const a = toast.getBoundingClientRect();
          const b = row.getBoundingClientRect();
          const shown = getComputedStyle(toast.closest(".toast-stack")).display !== "none" && a.width > 0;
          const covers = a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
          return { shown, covers, rowInView: b.top >= -0.5 && b.bottom <= window.innerHeight + 0.5 };
        }),
      { what: "Package saved and the new row" },
    );
    assert.deepEqual(overlap, { shown: true, covers: false, rowInView: true });
    await shoot("package-saved");
    await dismissToasts();
  });

  test("a reload on Attendance with 73 check-ins today: the live card never says there are none while the list loads", async () => {
    await closeDialogs();
    await invokeOk("update_settings", { input: { ...(await invokeOk("get_settings")), duplicateWindowMinutes: 0 } });
    const members = (await invokeOk("list_members", {})).map((member) => member.id);
    for (let n = 0; n < 73; n++) await invokeOk("manual_check_in", { memberId: members[n % members.length] });
    await keys("ctrl+3");
    await heading("Attendance");
    // What the card said from the first look after each reload until its list was in. A look
    // that began with the list already in says nothing: the reload is tried again.
    let watched = null;
    for (let attempt = 0; attempt < 5 && !watched?.fromStart; attempt++) {
      await session.browser.refresh();
      watched = await session.browser.executeAsync((done) => {
        const said = new Set();
        const card = () => document.querySelector(".att-today-card");
        const listed = () => card()?.querySelector(".att-today-box") !== null && card() !== null;
        const fromStart = !listed();
        const look = () => {
          const text = card()?.textContent;
          if (text) said.add(text.includes("No check-ins yet today.") ? "empty-list text" : (card().querySelector("h2")?.textContent ?? ""));
          if (listed()) {
            observer.disconnect();
            done({ fromStart, said: [...said], title: card().querySelector("h2").textContent });
          }
        };
        const observer = new MutationObserver(look);
        observer.observe(document.documentElement, { childList: true, subtree: true, characterData: true });
        look();
      });
    }
    assert.ok(watched.fromStart, "a look began before the list was in");
    assert.ok(!watched.said.includes("empty-list text"), JSON.stringify(watched));
    assert.match(watched.title, /^Today · \d+ check-ins$/);
    assert.ok(Number(/\d+/.exec(watched.title)[0]) >= 73, watched.title);
    await shoot("live-card-loaded");
  });

  test("the Adjust dialog's hint keeps LKR and the amount on one line", async () => {
    await closeDialogs();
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
    await page(() => (window.location.hash = "#/payroll?tab=runs"));
    await waitFor(() => page(() => document.querySelector(".payroll-run-row")?.click() ?? null) && page(() => document.querySelector(".payroll-slips") !== null), {
      what: "the pay run's payslips",
    });
    await page(() => [...document.querySelectorAll(".payroll-slips button")].find((b) => b.textContent.trim() === "Adjust").focus());
    await keys("Return");
    const hint = await waitFor(
      () =>
        page(() => {
          const small = [...document.querySelectorAll('[role="dialog"] .field-hint')].find((h) => h.textContent.includes("monthly deduction"));
          if (!small) return null;
          const text = small.firstChild;
          const at = text.textContent.indexOf("LKR");
          const range = document.createRange();
          range.setStart(text, at);
          range.setEnd(text, text.textContent.indexOf(".", text.textContent.indexOf("1000") + 5));
          const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
          const whole = small.getBoundingClientRect();
          return { text: small.textContent, lines: tops.size, wraps: Math.round(whole.height / parseFloat(getComputedStyle(small).lineHeight)) };
        }),
      { what: "the deduction hint" },
    );
    assert.equal(hint.lines, 1, JSON.stringify(hint));
    await shoot("adjust-hint");
    await keys("Escape");
  });

  // Last: the restore signs everybody out.
  test("after a restore from Settings, signing in by keys opens the overview", async () => {
    await closeDialogs();
    await page(() => (window.location.hash = "#/settings/backups"));
    await waitFor(() => page(() => [...document.querySelectorAll(".settings-body h2")].some((h) => h.textContent === "Backups & recovery")), {
      what: "Backups & recovery",
    });
    const pressButton = async (name) => {
      await page((n) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === n && !b.disabled).focus(), name);
      await keys("Return");
    };
    await dismissToasts();
    await pressButton("Back up now");
    await waitFor(() => page(() => /Backup saved/.test(document.body.innerText)), { what: "the backup" });
    await dismissToasts();
    await pressButton("Restore from a backup");
    await focusIs(page, "the owner password", (now) => now.type === "password" && now.dialog !== null);
    await typeText(windowId, OWNER.password);
    // The keys reach the page after xdotool returns: the button takes the
    // focus only once the field holds them all.
    await waitFor(() => page((t) => document.activeElement?.value === t, OWNER.password), { what: "the typed password" });
    await pressButton("Replace all data");
    await waitFor(() => page(() => document.querySelector("h1")?.textContent === "Welcome back."), { what: "the sign-in screen", timeout: 30000 });
    await focusIs(page, "the email address", (now) => now.type === "email");
    await typeText(windowId, OWNER.email);
    await keys("Tab");
    await typeText(windowId, OWNER.password);
    await keys("Return");
    await waitFor(() => page(() => document.querySelector("nav.nav-section") !== null), { what: "the workspace" });
    const opened = await waitFor(() => page(() => document.querySelector(".page-area h1")?.textContent), { what: "the first screen's heading" });
    assert.equal(opened, "Daily overview");
    await shoot("signed-in-after-restore");
  });


});

describe("the setup wizard's packages at 960 × 640 with 130 % text", () => {
  let home;
  let session;
  let windowId;
  const { page, mainWindow, shoot: shootHere } = screen({ session: () => session, pid: () => session.pid(), prefix: "smallest-wizard" });
  const shoot = shootersAt({ page, mainWindow, shoot: shootHere });
  const keys = (...names) => pressKeys(windowId, ...names);
  /** Focuses the control labelled `label` (the `index`th of them) and types into it, replacing what it held. */
  const typeInto = async (label, text, index = 0) => {
    await waitFor(
      () =>
        page(
          (l, i) => {
            const byLabel = [...document.querySelectorAll("label")].find((x) => x.textContent.trim().startsWith(l));
            const field =
              (byLabel?.htmlFor ? document.getElementById(byLabel.htmlFor) : byLabel?.querySelector("input")) ??
              document.querySelectorAll(`[aria-label="${l}"]`)[i];
            field?.focus();
            return Boolean(field) && document.activeElement === field;
          },
          label,
          index,
        ),
      { what: `the field ${label}` },
    );
    await keys("ctrl+a");
    await typeText(windowId, text);
    await waitFor(() => page((t) => String(document.activeElement?.value) === t, text), { what: `${label} to hold ${text}` });
  };

  before(async () => {
    home = freshHome();
    session = await openSession(home);
    windowId = (await mainWindow()).id;
    await run("xdotool", ["windowsize", windowId, "960", "640"]);
    await page(() => localStorage.setItem("ombrelin.textScale", "1.3"));
    await session.browser.refresh();
    await waitFor(() => page(() => document.querySelector("h1")?.textContent === "Gym details" && Math.abs(window.innerWidth * 1.3 - 960) <= 2), {
      what: "the wizard at 960 × 640 and 130 %",
    });
    await waitFor(() => page(() => document.activeElement?.matches("form input") === true), { what: "the wizard's first field" });
    await typeInto("Gym name", "Iron Temple");
    await typeInto("Owner name", "Olu Owner");
    await typeInto("Sign-in email", OWNER.email);
    await typeInto("Phone number", "0771234567");
    await keys("Return");
    await waitFor(() => page(() => document.querySelector("h1")?.textContent === "Zorivar email access"), { what: "step 2" });
    await typeInto("Password", OWNER.password);
    await typeInto("Confirm password", OWNER.password);
    await keys("Return");
    await waitFor(() => page(() => document.querySelectorAll('[aria-label="Length"]').length > 0), { what: "step 3" });
  });

  after(async () => {
    await session?.close();
    home?.remove();
  });

  test("+ Add package gives the new row's name the keyboard", async () => {
    await page(() => document.querySelector(".wizard-add").focus());
    await keys("Return");
    await focusIs(page, "the new row's name", (now) => now.name === "Package name");
    const rows = await page(() => document.querySelectorAll('[aria-label="Package name"]').length);
    assert.equal(await page(() => document.activeElement === [...document.querySelectorAll('[aria-label="Package name"]')].at(-1)), true, `${rows} rows`);
    await shoot("package-added");
  });

  test("a Length of 4000: Finish marks and focuses that row's Length, which shows the whole value, its message under the row", async () => {
    await typeInto("Length", "4000", 1);
    await keys("Return");
    const refused = await waitFor(
      () =>
        page(() => {
          const field = document.activeElement;
          if (field?.getAttribute("aria-invalid") !== "true") return null;
          const row = field.closest("tr");
          const message = row.nextElementSibling?.textContent ?? null;
          const box = row.nextElementSibling?.getBoundingClientRect();
          return {
            label: field.getAttribute("aria-label"),
            value: field.value,
            whole: field.scrollWidth <= field.clientWidth,
            rowMarked: row.classList.contains("row-refused"),
            message,
            inView: box !== undefined && box.top >= -0.5 && box.bottom <= window.innerHeight + 0.5,
          };
        }),
      { what: "the refused Length" },
    );
    assert.deepEqual(refused, { label: "Length", value: "4000", whole: true, rowMarked: true, message: "Enter a valid duration.", inView: true });
    await shoot("length-refused");
  });
});
