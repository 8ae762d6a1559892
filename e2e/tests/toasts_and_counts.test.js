// Punch toasts and counts at the smallest window (960 × 640) with the
// largest text (130 %): punches that come one by one are each seen while
// more keep coming, a punch arriving over an open member form waits unseen
// from the start rather than showing and hiding, and a count of one reads in
// the singular wherever the desk sees counts. Screenshots light and dark.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { freshHome, openSession, sleep, waitFor } from "../support/harness.js";
import { focusIs, pressKeys, typeText } from "../support/keyboard.js";
import { screen } from "../support/screen.js";
import { localDay, localNow, terminal } from "../support/terminal.js";

const SMALLEST = [960, 640];
const LARGEST_TEXT = 1.3;
// One punch per upload, each this long after the last upload was answered.
const APART_MS = 150;
// A punch counts as seen late when this many more have reached the page before it is on screen.
const LATE_AFTER = 4;

describe("punch toasts and counts at 960 × 640 with 130 % text", () => {
  let home;
  let session;
  let windowId;
  let device;
  const { page, invokeOk, setUpGymAsOwner, mainWindow, resize, closeDialogs, shoot } = screen({
    session: () => session,
    pid: () => session.pid(),
    prefix: "toasts-counts",
  });
  const keys = (...names) => pressKeys(windowId, ...names);
  const dismissToasts = () => page(() => document.querySelectorAll(".toast-dismiss").forEach((b) => b.click()));
  const go = async (hash, title) => {
    await page((h) => (window.location.hash = h), hash);
    await waitFor(() => page((t) => [...document.querySelectorAll("h1")].some((h) => h.textContent.trim() === t), title), { what: title });
  };
  const punch = (user) => device.upload([`${user}\t${localNow()}\t0`]);

  before(async () => {
    home = freshHome();
    session = await openSession(home);
    await setUpGymAsOwner();
    const settings = await invokeOk("get_settings", {});
    device = terminal(settings.gatewayPort, "TOASTS-SIM1");
    await device.handshake();
    const waiting = (await invokeOk("gateway_overview", {})).devices.find((d) => d.serialNumber === "TOASTS-SIM1");
    await invokeOk("accept_device", { id: waiting.id, address: waiting.waitingIp });
    for (let n = 1; n <= 9; n++) {
      const id = await invokeOk("save_member", { input: { fullName: `Stream Member ${n}` } });
      await invokeOk("link_device_user", { memberId: id, deviceUserId: String(700 + n) });
    }
    windowId = (await mainWindow()).id;
    await resize(SMALLEST, LARGEST_TEXT);
  });

  after(async () => {
    await session?.close();
    home?.remove();
  });

  // First: the flash came with the first toast of a run.
  test("a punch while the New member form is open waits unseen from the start, and shows once the form has closed", async () => {
    await go("#/members", "Members");
    await dismissToasts();
    await keys("ctrl+shift+n");
    await waitFor(() => page(() => document.querySelector('[role="dialog"] h2')?.textContent === "New member"), { what: "the member form" });
    await focusIs(page, "Full name", (now) => now.tag === "input");
    await typeText(windowId, "Ravi Perera");
    // Every frame from now on: whether a toast is drawn, while the form is open.
    await page(() => {
      const seen = { frames: [], running: true };
      window.__toastFrames = seen;
      const frame = () => {
        if (!seen.running) return;
        const stack = document.querySelector(".toast-stack");
        const drawn = [...document.querySelectorAll(".toast")].some((t) => t.getBoundingClientRect().width > 0);
        const open = document.querySelector('[role="dialog"]') !== null;
        if (open) seen.frames.push(drawn && stack && getComputedStyle(stack).display !== "none" ? 1 : document.querySelector(".toast") ? 0 : -1);
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });
    await punch(709);
    // The toast is in the page (waiting or shown), then two seconds of frames with the form still open.
    await waitFor(() => page(() => window.__toastFrames.frames.includes(0) || window.__toastFrames.frames.includes(1)), { what: "the punch toast" });
    await sleep(2000);
    const frames = await page(() => {
      window.__toastFrames.running = false;
      return window.__toastFrames.frames.filter((f) => f >= 0);
    });
    // The form leaves no room beside it at this size: a toast drawn over it would hide again as soon
    // as the form's insides move under it (the flash), so it is never drawn while the form is open.
    assert.ok(frames.length > 0 && !frames.includes(1), `frames with the toast (1 shown, 0 waiting): ${frames.join("")}`);
    await shoot("punch-over-member-form");
    await closeDialogs();
    await waitFor(
      () => page(() => [...document.querySelectorAll(".toast")].some((t) => t.textContent.includes("Stream Member 9") && t.getBoundingClientRect().width > 0)),
      { what: "the punch toast once the form has closed" },
    );
    await dismissToasts();
  });

  test("eight uploads of one punch each, 150 ms apart: each punch is on screen, alone or counted, before four more have come", async () => {
    await go("#/members", "Members");
    await dismissToasts();
    // At each punch's arrival, how many punches the toasts on screen have accounted for so far.
    await page(() => {
      const log = { accounted: [] };
      window.__punchLog = log;
      const own = new Set();
      const summaries = new WeakSet();
      let counted = 0;
      const look = () => {
        const stack = document.querySelector(".toast-stack");
        if (!stack || getComputedStyle(stack).display === "none") return;
        for (const text of document.querySelectorAll(".toast .toast-body span")) {
          const summed = /^(\d+) more punches arrived at once/.exec(text.textContent);
          if (summed && !summaries.has(text)) {
            summaries.add(text);
            counted += Number(summed[1]);
          } else if (text.textContent.startsWith("Stream Member ")) {
            own.add(text.textContent);
          }
        }
      };
      log.observer = new MutationObserver(look);
      log.observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ["style"] });
      log.unlisten = window.__shell.listen("attendance:punch", () => {
        look();
        log.accounted.push(own.size + counted);
      });
    });
    for (let n = 1; n <= 8; n++) {
      await punch(700 + n);
      await sleep(APART_MS);
    }
    const accounted = await waitFor(() => page(() => window.__punchLog.accounted.length === 8 && window.__punchLog.accounted), {
      what: "all eight punches at the page",
    });
    await page(() => {
      window.__punchLog.observer.disconnect();
      window.__punchLog.unlisten();
    });
    // Punch n arrived with the first n - 1 on screen but for at most LATE_AFTER - 1 of them.
    const late = accounted.map((seen, index) => index - LATE_AFTER + 1 - seen).filter((missing) => missing > 0);
    assert.deepEqual(late, [], `accounted for at each arrival: ${accounted.join(", ")}`);
    await shoot("punch-stream");
    await dismissToasts();
  });

  test("counts of one read in the singular: attendance, renewals, plans ending, payments, charges and package lengths", async () => {
    const ids = Object.fromEntries((await invokeOk("list_members", {})).map((m) => [m.fullName, m.id]));
    const monthly = (await invokeOk("list_packages", { includeInactive: false })).find((p) => p.name === "Monthly").id;
    await invokeOk("save_package", { input: { name: "Day pass", price: 500, durationValue: 1, durationUnit: "DAYS" } });
    // One plan ending within the week, paid; one unpaid charge on a plan running a month.
    await invokeOk("assign_package", { input: { memberId: ids["Stream Member 1"], packageId: monthly, startDate: localDay(-25), payNow: true, method: "CASH" } });
    await invokeOk("assign_package", { input: { memberId: ids["Stream Member 2"], packageId: monthly, payNow: false } });

    await go("#/attendance", "Attendance");
    const today = await waitFor(() => page(() => document.querySelector(".att-today-card h2")?.textContent.match(/^Today · \d+ check-ins?$/)?.[0]), {
      what: "the day's heading",
    });
    // The first test's eight and the second's one, none of them twice.
    assert.equal(today, "Today · 9 check-ins");

    await go("#/", "Daily overview");
    const texts = () => page(() => document.body.innerText);
    await waitFor(async () => (await texts()).includes("1 plan needs a renewal"), { what: "1 plan needs a renewal" });
    await page(() => document.querySelector(".notifications-bar").click());
    await waitFor(async () => (await texts()).includes("1 member plan ends within 7 days"), { what: "1 member plan ends within 7 days" });
    assert.ok((await texts()).includes("1 unpaid charge due"));
    await shoot("counts-dashboard");

    await go("#/payments", "Payments");
    await waitFor(async () => {
      const lines = await page(() => [...document.querySelectorAll(".pay-totals small")].map((s) => s.textContent));
      return lines[0] === "1 payment" && lines[1] === "1 charge";
    }, { what: "1 payment and 1 charge" });
    await shoot("counts-payments");

    await page((id) => (window.location.hash = `#/members/${id}`), ids["Stream Member 3"]);
    await waitFor(() => page(() => [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Sell / renew plan")), {
      what: "the profile",
    });
    await page(() => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Sell / renew plan").click());
    const options = await waitFor(
      async () => {
        const offered = await page(() => [...document.querySelectorAll('[role="dialog"] select option')].map((o) => o.textContent).filter((t) => t.includes(" — ")));
        return offered.length === 2 && offered;
      },
      { what: "the packages offered" },
    );
    assert.deepEqual(options.map((o) => o.replace(/^.* \/ /, "")).sort(), ["1 day", "1 month"]);
    await shoot("counts-sell-plan");
    await closeDialogs();
  });
});
