// How fast a terminal's punch shows on the live attendance screen at the
// large gym, in the real program: punches go through the real gateway from
// an accepted terminal, each to a different linked member, and the page
// notes, frame by frame from before the punch is sent, when the member's
// name is in the spotlight, at the top of the live list and in a toast.
// The screen is opened afresh for each round, so the first punch after the
// screen opens is reported apart from the others. Figures are printed,
// never asserted: this is a measurement, not a test.
// e2e: runs alone (its figures need a quiet machine, or a load said beside them).
//
// Needs the large gym (see e2e/support/large_gym.js), then
//     scripts/e2e.sh build e2e/timing/live_punches.timing.js
// OMBRELIN_TIMING_ROUNDS (default 5) and OMBRELIN_TIMING_PUNCHES (punches a
// round, default 20) set how many.

import { loadavg } from "node:os";
import { after, test } from "node:test";
import { sleep } from "../support/harness.js";
import { acceptedTerminal, largeGym, openLargeGym, sql } from "../support/large_gym.js";
import { percentile } from "../support/measure.js";
import { localDay } from "../support/terminal.js";

const ROUNDS = Number(process.env.OMBRELIN_TIMING_ROUNDS ?? 5);
const PUNCHES = Number(process.env.OMBRELIN_TIMING_PUNCHES ?? 20);
// Between punches, as a queue at the door scans.
const PUNCH_GAP_MS = 300;
const SERIAL = "ZKB1230001";

const ms = (value) => `${Math.round(value)} ms`;
const figures = [];
const report = (what, value) => {
  figures.push([what, value]);
  console.log(`timing: ${what}: ${value}`);
};
const load = () => loadavg()[0].toFixed(1);

const gym = largeGym();
let opened = null;
after(async () => {
  await opened?.session.close();
  opened?.home.remove();
  if (figures.length) console.log(`timing summary\n${figures.map(([what, value]) => `  ${what}: ${value}`).join("\n")}`);
});

// Starts watching, in the page and from this moment, for `name`: when its
// punch event reaches the page (`arrived`), when the page first holds it in
// the spotlight (`committed`, heard as the page changes) and the first
// frame that shows it in the spotlight, at the top of the live list and in
// a toast.
const watchPunch = (session, name) =>
  session.browser.execute((name) => {
    const since = performance.now();
    const seen = (window.__punchSeen = { arrived: null, committed: null, spotlit: null, listed: null, toasted: null });
    const stopListening = window.__shell.listen("attendance:punch", (punch) => {
      if (seen.arrived === null && punch.memberName === name) seen.arrived = performance.now() - since;
    });
    const inSpotlight = () => document.querySelector(".att-spotlight h2")?.textContent === name;
    const changes = new MutationObserver(() => {
      if (seen.committed === null && inSpotlight()) seen.committed = performance.now() - since;
    });
    changes.observe(document.body, { childList: true, subtree: true, characterData: true });
    const tick = () => {
      const now = performance.now() - since;
      if (seen.spotlit === null && inSpotlight()) seen.spotlit = now;
      const first = document.querySelector(".att-today li[data-index='0']") ?? document.querySelector(".att-today li");
      if (seen.listed === null && first?.textContent.includes(name)) seen.listed = now;
      if (seen.toasted === null && [...document.querySelectorAll(".toast")].some((toast) => toast.textContent.includes(name))) seen.toasted = now;
      const waiting = seen.spotlit === null || seen.listed === null || seen.toasted === null;
      if (waiting && now < 60000) requestAnimationFrame(tick);
      else {
        changes.disconnect();
        stopListening();
      }
    };
    requestAnimationFrame(tick);
  }, name);

/** What the watcher noted once all three have shown (-1 for one that did not within `timeout`). */
const punchSeen = (session, timeout) =>
  session.browser.executeAsync((timeout, done) => {
    const started = performance.now();
    const poll = () => {
      const seen = window.__punchSeen;
      if (seen.spotlit !== null && seen.listed !== null && seen.toasted !== null) done(seen);
      else if (performance.now() - started > timeout) {
        done(Object.fromEntries(Object.entries(seen).map(([key, value]) => [key, value ?? -1])));
      } else setTimeout(poll, 50);
    };
    poll();
  }, timeout);

/** Opens the live screen afresh, from the overview, and waits for its list. */
async function openLiveScreen(session) {
  await session.browser.execute(() => (window.location.hash = "#/"));
  await sleep(1500);
  await session.browser.executeAsync((done) => {
    window.location.hash = "#/attendance";
    const tick = () => (document.querySelector(".att-today li") !== null ? done() : requestAnimationFrame(tick));
    tick();
  });
}

// A punch shows on the live screen within this at its p99.
const PUNCH_GOAL_MS = 250;

function spread(what, values) {
  const sorted = [...values].sort((a, b) => a - b);
  const p99 = percentile(sorted, 99);
  const against = `goal: p99 under ${ms(PUNCH_GOAL_MS)}${p99 > PUNCH_GOAL_MS ? ", PAST THE GOAL" : ""}; the page on #/attendance, Live`;
  report(`${what}, p50 / p99 / worst of ${values.length}`, `${ms(percentile(sorted, 50))} / ${ms(p99)} / ${ms(sorted.at(-1))} (${against})`);
}

test("punches on the live attendance screen at the large gym", { skip: gym ? false : "no large gym: see e2e/support/large_gym.js" }, async () => {
  opened = await openLargeGym(gym);
  const { session, gatewayPort, database } = opened;
  const door = await acceptedTerminal(session, gatewayPort, SERIAL);

  const loads = [];
  const byKind = { first: [], rest: [] };
  let sent = 0;
  for (let round = 0; round < ROUNDS; round++) {
    await openLiveScreen(session);
    for (let n = 0; n < PUNCHES; n++, sent++) {
      const userId = String(10001 + sent * 37);
      const name = sql(database, `SELECT m.full_name FROM members m JOIN biometric_mappings b ON b.member_id = m.id WHERE b.device_user_id = '${userId}'`);
      await watchPunch(session, name);
      // The day's generated check-ins end before 23:00: stamped later, each punch tops the list.
      const at = 23 * 3600 + 30 * 60 + sent;
      const time = [Math.floor(at / 3600), Math.floor(at / 60) % 60, at % 60].map((part) => String(part).padStart(2, "0")).join(":");
      const sending = Date.now();
      await door.upload([`${userId}\t${localDay()} ${time}\t0\t1`]);
      const answered = Date.now() - sending;
      const seen = await punchSeen(session, 60000);
      (n === 0 ? byKind.first : byKind.rest).push(seen);
      loads.push(loadavg()[0]);
      console.log(
        `timing: round ${round + 1} punch ${n + 1}: upload answered ${ms(answered)}, event in the page ${ms(seen.arrived)}, ` +
          `spotlight changed ${ms(seen.committed)}, shown ${ms(seen.spotlit)}, ` +
          `list ${ms(seen.listed)}, toast ${ms(seen.toasted)} (load ${load()})`,
      );
      await sleep(PUNCH_GAP_MS);
    }
  }
  const all = [...byKind.first, ...byKind.rest];
  report("load (1 min) over the punches, least / most", `${Math.min(...loads).toFixed(1)} / ${Math.max(...loads).toFixed(1)}`);
  for (const [moment, label] of [
    ["spotlit", "a punch to the spotlight"],
    ["listed", "a punch to the top of the live list"],
    ["toasted", "a punch to its toast"],
  ]) {
    spread(label, all.map((seen) => seen[moment]));
    spread(`${label}, the first after the screen opens`, byKind.first.map((seen) => seen[moment]));
    spread(`${label}, the others`, byKind.rest.map((seen) => seen[moment]));
  }
  for (const [moment, label] of [
    ["arrived", "a punch's event into the page"],
    ["committed", "a punch into the page's spotlight (before its frame)"],
  ]) {
    spread(`${label}, the first after the screen opens`, byKind.first.map((seen) => seen[moment]));
    spread(`${label}, the others`, byKind.rest.map((seen) => seen[moment]));
  }
});
