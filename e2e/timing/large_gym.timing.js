// How fast the page is at a large gym, in the real program: the members
// screen's first rows, rows for a typed name, a profile opened from the list,
// and a terminal's punch reaching the live attendance list. Figures are
// printed, never asserted: this is a measurement, not a test.
// e2e: runs alone (its figures need a quiet machine).
//
// Needs the large gym of bench/ (20,000 members, 2,000,000 check-ins); see
// e2e/support/large_gym.js for how to build it. Then run
//     scripts/e2e.sh build e2e/timing/large_gym.timing.js
// The run works on a copy of it and removes the copy at the end.

import { join } from "node:path";
import { after, before, test } from "node:test";
import { sleep } from "../support/harness.js";
import { acceptedTerminal, DATABASE, largeGym, openLargeGym, sql } from "../support/large_gym.js";
import { percentile, webProcessesRssMiB } from "../support/measure.js";
import { localDay } from "../support/terminal.js";

const KEY_GAP_MS = 120;
const SEARCHES = 12;
const MEMORY_SEARCHES = 20;
const PUNCHES = 40;

const ms = (value) => `${Math.round(value)} ms`;

const webRssMiB = () => webProcessesRssMiB(session.pgid);
const mib = (value) => `${Math.round(value)} MiB`;

const gym = largeGym();
let home;
let session;
let gatewayPort;
const figures = [];
const report = (what, value) => {
  figures.push([what, value]);
  console.log(`timing: ${what}: ${value}`);
};

before(async () => {
  if (!gym) return;
  ({ home, session, gatewayPort } = await openLargeGym(gym));
});

after(async () => {
  await session?.close();
  home?.remove();
  if (figures.length) console.log(`timing summary\n${figures.map(([what, value]) => `  ${what}: ${value}`).join("\n")}`);
});

// Waits in the page, frame by frame, until the named probe holds (the page's
// content policy allows no code from text, so the probes live here);
// resolves with the milliseconds since `since` on the page's clock. Given a
// step ({hash} to open, {click} a selector to click), the wait starts with
// it, from the step's moment: a probe started by a later call could only
// see rows that came before it once the driver's round trip is over.
const waitInPage = (probe, arg, since, { step = null, timeout = 120000 } = {}) =>
  session.browser.executeAsync(
    (probe, arg, since, step, timeout, done) => {
      const memberRows = () => [...document.querySelectorAll(".members-table tbody tr:not(.virtual-gap)")];
      const probes = {
        memberRows: (least) => memberRows().length >= least,
        onlyMember: (name) => memberRows().length > 0 && memberRows().every((row) => row.textContent.includes(name)),
        profile: () => location.hash.startsWith("#/members/") && document.querySelector("[role=tablist]") !== null,
        liveList: () => document.querySelector(".att-today li") !== null,
      };
      const tick = () => {
        if (probes[probe](arg)) done(performance.now() - since);
        else if (performance.now() - since > timeout) done(-1);
        else requestAnimationFrame(tick);
      };
      if (step?.hash) {
        since = performance.now();
        window.location.hash = step.hash;
      } else if (step?.click) {
        since = performance.now();
        document.querySelector(step.click).click();
      }
      tick();
    },
    probe,
    arg,
    since,
    step,
    timeout,
  );

// Starts watching, in the page and from this moment, for `name` in the
// spotlight and at the top of the live list; each is noted on the first
// frame that shows it.
const watchPunch = (name) =>
  session.browser.execute((name) => {
    const since = performance.now();
    const seen = (window.__punchSeen = { spotlit: null, seen: null });
    const tick = () => {
      const now = performance.now() - since;
      if (seen.spotlit === null && document.querySelector(".att-spotlight h2, .att-spotlight h3")?.textContent === name) seen.spotlit = now;
      const first = document.querySelector(".att-today li[data-index='0']") ?? document.querySelector(".att-today li");
      if (seen.seen === null && first !== null && first.textContent.includes(name)) seen.seen = now;
      if ((seen.spotlit === null || seen.seen === null) && now < 120000) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }, name);

// What the watcher noted, once both have shown (-1 for one that did not
// within `timeout`).
const punchSeen = (timeout) =>
  session.browser.executeAsync((timeout, done) => {
    const started = performance.now();
    const poll = () => {
      const seen = window.__punchSeen;
      if (seen.spotlit !== null && seen.seen !== null) done(seen);
      else if (performance.now() - started > timeout) done({ spotlit: seen.spotlit ?? -1, seen: seen.seen ?? -1 });
      else setTimeout(poll, 50);
    };
    poll();
  }, timeout);

const pageNow = () => session.browser.execute(() => performance.now());
const go = (hash) => session.browser.execute((to) => (window.location.hash = to), hash);
// The members search as typing leaves it, all at once (React hears "input").
const setSearch = (text) =>
  session.browser.execute((text) => {
    const box = document.querySelector("input[aria-label='Search members']");
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(box, text);
    box.dispatchEvent(new Event("input", { bubbles: true }));
  }, text);
const drawnNames = () =>
  session.browser.execute(() => [...document.querySelectorAll(".members-table .member-name")].map((cell) => cell.textContent));

test("members screen at the large gym", { skip: gym ? false : "no large gym: see the header" }, async () => {
  await go("#/");
  await sleep(1000);
  const firstRows = await waitInPage("memberRows", 1, null, { step: { hash: "#/members" } });
  report("members screen, first rows after opening", ms(firstRows));
  const nodes = await session.browser.execute(() => document.getElementsByTagName("*").length);
  report("members screen, DOM nodes with its rows", String(nodes));

  const names = await drawnNames();
  const keyWaits = [];
  const rowsAfterLastKey = [];
  for (let n = 0; n < SEARCHES; n++) {
    const name = names[(n * 7 + 3) % names.length];
    // Each key goes in as typed; its wait is how long the page takes to take
    // the next task after it.
    const typed = await session.browser.executeAsync(
      (name, gap, done) => {
        const box = document.querySelector("input[aria-label='Search members']");
        const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
        const waits = [];
        let index = 0;
        setValue.call(box, "");
        box.dispatchEvent(new Event("input", { bubbles: true }));
        const key = () => {
          index++;
          const pressed = performance.now();
          setValue.call(box, name.slice(0, index));
          box.dispatchEvent(new Event("input", { bubbles: true }));
          setTimeout(() => {
            waits.push(performance.now() - pressed);
            if (index < name.length) setTimeout(key, gap);
            else done({ waits, lastKey: pressed });
          }, 0);
        };
        setTimeout(key, gap);
      },
      name,
      KEY_GAP_MS,
    );
    keyWaits.push(...typed.waits);
    const found = await waitInPage("onlyMember", name, typed.lastKey);
    rowsAfterLastKey.push(found);
  }
  report("typing a name, wait per key p50 / worst", `${ms(percentile(keyWaits, 50))} / ${ms(Math.max(...keyWaits))}`);
  report(`rows for the typed name after the last key, p50 / p95 of ${SEARCHES}`, `${ms(percentile(rowsAfterLastKey, 50))} / ${ms(percentile(rowsAfterLastKey, 95))}`);

  // Back to the whole list, then a profile from it.
  await setSearch("");
  // A name's search shows one row; more than one is the whole list again
  // (how many are drawn depends on the window's height).
  await waitInPage("memberRows", 2, await pageNow());
  await sleep(500);
  const profile = await waitInPage("profile", null, null, { step: { click: ".members-table tbody tr:not(.virtual-gap)" } });
  report("profile opened from the list", ms(profile));

  // The same profile by its address, from the overview, for comparison.
  const address = await session.browser.execute(() => location.hash);
  await go("#/");
  await sleep(1000);
  report("the same profile opened by its address", ms(await waitInPage("profile", null, null, { step: { hash: address } })));
});

test("a punch on the live attendance screen at the large gym", { skip: gym ? false : "no large gym: see the header" }, async () => {
  const door = await acceptedTerminal(session, gatewayPort, "ZKB1230001");
  await go("#/attendance");
  await waitInPage("liveList", null, await pageNow());
  const member = (n) => 10001 + n * 37;
  const toList = [];
  const toSpotlight = [];
  for (let n = 0; n < PUNCHES; n++) {
    const userId = String(member(n));
    const name = sql(join(home.dataDir, DATABASE), `SELECT m.full_name FROM members m JOIN biometric_mappings b ON b.member_id = m.id WHERE b.device_user_id = '${userId}'`);
    // Both moments are taken in the page, frame by frame, from before the
    // punch is sent: no driver round trip falls inside either figure.
    await watchPunch(name);
    const started = Date.now();
    // The day's generated check-ins run to midnight: stamped last, the punch tops the list.
    await door.upload([`${userId}\t${localDay()} 23:59:${String(10 + n).padStart(2, "0")}\t0\t1`]);
    const uploadMs = Date.now() - started;
    const { spotlit, seen } = await punchSeen(60000);
    toSpotlight.push(spotlit);
    toList.push(seen);
    console.log(`timing: punch ${n + 1}: upload answered in ${uploadMs} ms, spotlight after ${Math.round(spotlit)} ms, list after ${Math.round(seen)} ms`);
    await sleep(300);
  }
  report(`a punch to the spotlight, p50 / p99 of ${PUNCHES}`, `${ms(percentile(toSpotlight, 50))} / ${ms(percentile(toSpotlight, 99))}`);
  report(`a punch to the top of the live list, p50 / p99 of ${PUNCHES}`, `${ms(percentile(toList, 50))} / ${ms(percentile(toList, 99))}`);
  const nodes = await session.browser.execute(() => document.getElementsByTagName("*").length);
  report("live attendance screen, DOM nodes", String(nodes));
  const title = await session.browser.execute(
    () => [...document.querySelectorAll(".att-live .card-title")].find((head) => head.textContent.startsWith("Today ·"))?.textContent,
  );
  report("live attendance head", title ?? "(none)");
});

// Every screen the owner can open, then searches: what the web process holds
// afterwards (the issue's figure was taken the same way).
const EVERY_SCREEN = [
  "#/members",
  "#/attendance",
  "#/payments",
  "#/packages",
  "#/devices",
  "#/staff",
  "#/payroll?tab=attendance",
  "#/payroll?tab=salaries",
  "#/payroll?tab=runs",
  ...["profile", "hours", "attendance", "receipts", "appearance", "text", "updates", "security", "backups", "audit", "getting-started", "guide"].map(
    (section) => `#/settings/${section}`,
  ),
  "#/",
];

test("the web process after every screen and 20 searches at the large gym", { skip: gym ? false : "no large gym: see the header" }, async () => {
  await go("#/");
  await sleep(3000);
  report("web process on the overview, before", mib(webRssMiB()));
  for (const screen of EVERY_SCREEN) {
    await go(screen);
    await sleep(2500);
    if (screen === "#/attendance") {
      // History is a tab of the screen, not an address: the default range of today.
      await session.browser.execute(() =>
        [...document.querySelectorAll("button")].find((button) => button.textContent === "History")?.click(),
      );
      await sleep(2500);
    }
  }
  await go("#/members");
  await waitInPage("memberRows", 1, await pageNow());
  await session.browser.execute(() => document.querySelector(".members-table tbody tr:not(.virtual-gap)")?.click());
  await waitInPage("profile", null, await pageNow());
  await sleep(2500);
  report("web process after every screen", mib(webRssMiB()));

  await go("#/members");
  await waitInPage("memberRows", 1, await pageNow());
  const names = await drawnNames();
  for (let n = 0; n < MEMORY_SEARCHES; n++) {
    const name = names[(n * 5 + 1) % names.length];
    await setSearch(name.slice(0, 3 + (n % 5)));
    await sleep(400);
    await waitInPage("memberRows", 1, await pageNow());
  }
  report(`web process after every screen and ${MEMORY_SEARCHES} searches`, mib(webRssMiB()));
});
