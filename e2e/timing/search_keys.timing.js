// What one key costs in the page's fields, in the real program: from the
// key (a real X key event) to the end of the next frame the page draws, for
// the members search, the manual check-in search and a plain settings field,
// with an empty gym and, when one has been built, at the large gym (see
// e2e/support/large_gym.js). Beside it: the time to the end of the page's own
// handlers of the key (its renders and their layout effects), and how many
// page elements a key added, removed or changed. Figures are
// printed, never asserted: this is a measurement, not a test.
// e2e: runs alone (its figures need a quiet machine).
//
//     scripts/e2e.sh build e2e/timing/search_keys.timing.js

import { loadavg } from "node:os";
import { after, describe, test } from "node:test";
import { freshHome, isMain, openSession, refreshToShownWorkspace, sleep, visibleWindows, waitFor } from "../support/harness.js";
import { pressKeys, typeText } from "../support/keyboard.js";
import { largeGym, openLargeGym, sql } from "../support/large_gym.js";
import { percentile } from "../support/measure.js";
import { screen, shots } from "../support/screen.js";

// Typed a key every 120 ms, as the desk types a name; each field's own wait
// is longer, so the list answers once per word.
const KEY_GAP_MS = 120;
const WORDS = ["Kowalski", "Nakamura", "Oyelaran", "Fitzgerald"];

const FIELDS = [
  { name: "members search", hash: "#/members", field: "members" },
  { name: "manual check-in search", hash: "#/attendance", field: "manual" },
  { name: "plain settings field (Owner name)", hash: "#/settings/profile", field: "settings" },
  // What the web view itself costs under Xvfb: an input that no page code
  // listens to, over the members screen. The fields above are reported
  // beside it.
  { name: "plain input no page code listens to", hash: "#/members", field: "plain" },
];
const BASELINE = "plain input no page code listens to";

const figures = [];
const report = (what, value) => {
  figures.push([what, value]);
  console.log(`timing: ${what}: ${value}`);
};
after(() => {
  if (figures.length) console.log(`timing summary\n${figures.map(([what, value]) => `  ${what}: ${value}`).join("\n")}`);
});

const ms = (value) => `${value.toFixed(1)} ms`;

// The machine's load (1 min) after each word, for the figures' context.
let loads = [];
const reportLoad = (where) => {
  report(`${where}, load (1 min) while typing, least / most`, `${Math.min(...loads).toFixed(1)} / ${Math.max(...loads).toFixed(1)}`);
  loads = [];
};

// The field, found in the page. Its text is written into each script here:
// the driver runs a script's text, while the page's content policy refuses
// code made from text inside the page.
function fieldIn(which) {
  if (which === "plain") return document.querySelector("input[data-timing-plain]");
  if (which === "members") return document.querySelector("input[aria-label='Search members']");
  if (which === "manual") return document.querySelector("input[aria-label='Search member']");
  const label = [...document.querySelectorAll("label.field")].find((field) => field.querySelector(".field-label")?.textContent === "Owner name");
  return label?.querySelector("input") ?? null;
}

// The typist after a cleared search: a search typed and answered, the box
// emptied with Ctrl+A and BackSpace, 400 ms, then a surname at a key every
// 60 ms; only the surname's keys are timed.
// OMBRELIN_TIMING_TYPIST_FIRST puts another search first ("kasunzq": one that
// matches no one, so the table stands empty when the box is cleared).
const TYPIST = { first: process.env.OMBRELIN_TIMING_TYPIST_FIRST || "kasun", quietMs: 1500, pauseMs: 400, gapMs: 60 };

// With OMBRELIN_TIMING_TRACE=1, what the page ran while each word after a
// cleared search was typed: the keys, the stretches the page's thread stood
// busy, the answers it parsed and the table rows it drew, in ms from the
// listening's start. Measurement only: the page is not changed.
const TRACE = process.env.OMBRELIN_TIMING_TRACE === "1";
// With OMBRELIN_TIMING_TYPIST_ONLY=1, only the typist at the large gym.
const TYPIST_ONLY = process.env.OMBRELIN_TIMING_TYPIST_ONLY === "1";
// With OMBRELIN_TIMING_PROBE=no-placeholder, the members search's placeholder is taken off before each word (to see what its going costs).
const PROBE_NO_PLACEHOLDER = process.env.OMBRELIN_TIMING_PROBE === "no-placeholder";

// Runs in the page; answers the function that stops the trace.
function traceWord(box) {
  const trace = (window.__trace = []);
  const origin = performance.now();
  const at = () => Math.round(performance.now() - origin);
  if (!window.__plainParse) window.__plainParse = JSON.parse;
  const plainParse = window.__plainParse;
  JSON.parse = function (text, ...rest) {
    const start = performance.now();
    const value = plainParse.call(this, text, ...rest);
    if (typeof text === "string" && text.length > 2000) trace.push(["parse", at(), text.length, Math.round(performance.now() - start)]);
    return value;
  };
  const onKey = (event) => trace.push(["key", Math.round(event.timeStamp - origin), at(), event.key]);
  box.addEventListener("keydown", onKey, true);
  const rows = new MutationObserver((records) => {
    let changed = 0;
    let first = "";
    for (const record of records) {
      changed += record.addedNodes.length + record.removedNodes.length;
      first ||= record.addedNodes[0]?.textContent?.slice(0, 16) ?? "";
    }
    const head = document.querySelector(".members-head .muted")?.textContent ?? "";
    if (changed) trace.push(["rows", at(), changed, JSON.stringify(first), JSON.stringify(head)]);
  });
  const table = document.querySelector("table tbody");
  if (table) rows.observe(table, { childList: true });
  let last = performance.now();
  const tick = setInterval(() => {
    const now = performance.now();
    if (now - last > 40) trace.push(["busy", Math.round(last - origin), Math.round(now - last)]);
    last = now;
  }, 5);
  let longTasks = null;
  try {
    longTasks = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) trace.push(["longtask", Math.round(entry.startTime - origin), Math.round(entry.duration)]);
    });
    longTasks.observe({ type: "longtask" });
  } catch {
    trace.push(["no-longtask-observer"]);
  }
  return () => {
    clearInterval(tick);
    rows.disconnect();
    longTasks?.disconnect();
    box.removeEventListener("keydown", onKey, true);
    JSON.parse = plainParse;
  };
}

function printTrace(field, word, keys, trace) {
  const slow = keys.some((key) => key.total > 100);
  const line = trace.map((entry) => entry.join(":")).join(" ");
  console.log(`trace: ${field} ${word}${slow ? " SLOW" : ""}: ${keys.map((key) => Math.round(key.total)).join(" ")} | ${line}`);
}

/**
 * Times the keys typed into `field` of the page open at `hash`; with
 * `typist`, each word follows a cleared search as the typist above types it.
 */
async function timeKeys(session, windowId, { hash, field }, words, typist = null) {
  const page = (script, ...args) => session.browser.execute(script, ...args);
  await page((to) => (window.location.hash = to), hash);
  if (field === "plain") {
    // Outside the page's root, so nothing of the page renders it or hears it.
    await page(() => {
      const box = document.createElement("input");
      box.setAttribute("data-timing-plain", "");
      box.setAttribute("aria-label", "Timing input");
      box.style.cssText = "position:fixed;top:8px;right:8px;z-index:10000;width:200px";
      document.body.append(box);
    });
  }
  await waitFor(() => page(new Function("which", `return (${fieldIn})(which) !== null`), field), { what: `the field on ${hash}`, timeout: 60000 });
  await sleep(1500);
  const keys = [];
  let trailed = 0;
  for (const word of words) {
    let pause = 600;
    if (typist) {
      await page(new Function("which", `(${fieldIn})(which).focus()`), field);
      // The box still holds the last word: "kasun" replaces it.
      await pressKeys(windowId, "ctrl+a");
      await typeText(windowId, typist.first, KEY_GAP_MS);
      await sleep(typist.quietMs);
      await pressKeys(windowId, "ctrl+a", "BackSpace");
      pause = typist.pauseMs;
    }
    const listening = Date.now();
    // Listens from the key's own moment to the end of the frame after it;
    // the field starts empty and focused.
    await page(
      new Function(
        "which",
        `const box = (${fieldIn})(which);
        const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
        setValue.call(box, "");
        box.dispatchEvent(new Event("input", { bubbles: true }));
        box.focus();
        const keys = (window.__keys = []);
        let changed = 0;
        const watch = new MutationObserver((records) => (changed += records.length));
        watch.observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true });
        const onKey = (event) => {
          const now = performance.now();
          const start = event.timeStamp > 0 && event.timeStamp <= now && now - event.timeStamp < 10000 ? event.timeStamp : now;
          changed = 0;
          // Heard last of all, once the page's own handlers and renders are done.
          let handled = null;
          const onInput = () => (handled = performance.now() - start);
          window.addEventListener("input", onInput, { once: true });
          requestAnimationFrame(() =>
            setTimeout(() => {
              window.removeEventListener("input", onInput);
              keys.push({ total: performance.now() - start, handled, changed: changed + watch.takeRecords().length });
            }, 0),
          );
        };
        box.addEventListener("keydown", onKey, true);
        const stopTrace = (${traceWord})(box);
        if (${PROBE_NO_PLACEHOLDER}) box.removeAttribute("placeholder");
        window.__stopKeys = () => {
          box.removeEventListener("keydown", onKey, true);
          watch.disconnect();
          stopTrace();
        };`,
      ),
      field,
    );
    await sleep(Math.max(0, pause - (Date.now() - listening)));
    await typeText(windowId, word, typist ? typist.gapMs : KEY_GAP_MS);
    // The typed text trails the typist when the box does not hold the word as the last key goes.
    if (typist && (await page(new Function("which", `return (${fieldIn})(which).value`), field)) !== word) trailed++;
    await sleep(800);
    loads.push(loadavg()[0]);
    const heard = await page(() => {
      window.__stopKeys();
      return { keys: window.__keys, trace: window.__trace };
    });
    keys.push(...heard.keys);
    if (TRACE && typist) printTrace(field, word, heard.keys, heard.trace);
  }
  // Leaves the field empty for the next screen.
  await page(
    new Function(
      "which",
      `const box = (${fieldIn})(which);
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(box, "");
      box.dispatchEvent(new Event("input", { bubbles: true }));`,
    ),
    field,
  );
  await sleep(800);
  if (field === "plain") await page(() => document.querySelector("input[data-timing-plain]")?.remove());
  if (typist) report(`after a cleared search, ${field}: words whose last key the box had not shown when typed`, `${trailed} of ${words.length}`);
  return keys;
}

// Each field's key beside the plain input's, as the ratio of their
// figures: what the page adds to what the web view costs anyway.
function reportBesideBaseline(where, byField) {
  const baseline = byField.get(BASELINE)?.map((key) => key.total);
  if (!baseline?.length) return;
  for (const [fieldName, keys] of byField) {
    if (fieldName === BASELINE) continue;
    const totals = keys.map((key) => key.total);
    const ratio = (p) => (percentile(totals, p) / percentile(baseline, p)).toFixed(2);
    report(
      `${where}, ${fieldName} beside the plain input: key to the end of the next frame, p50 / p99 ratio`,
      `${ratio(50)} / ${ratio(99)} (${ms(percentile(totals, 50))} / ${ms(percentile(totals, 99))} against ${ms(percentile(baseline, 50))} / ${ms(percentile(baseline, 99))})`,
    );
  }
}

function reportKeys(where, fieldName, keys) {
  const totals = keys.map((key) => key.total);
  const handled = keys.map((key) => key.handled).filter((value) => value !== null);
  const changed = keys.map((key) => key.changed);
  const spread = (values) => `${ms(percentile(values, 50))} / ${ms(percentile(values, 95))} / ${ms(Math.max(...values))}`;
  report(`${where}, ${fieldName}: key to the end of the next frame, p50 / p95 / worst of ${keys.length}`, spread(totals));
  report(`${where}, ${fieldName}: key to the page's handlers done, p50 / p95 / worst`, spread(handled));
  report(`${where}, ${fieldName}: page elements changed per key, p50 / worst`, `${percentile(changed, 50)} / ${Math.max(...changed)}`);
  console.log(`timing: ${where}, ${fieldName}: each key, in order: ${totals.map((total) => Math.round(total)).join(" ")}`);
}

// The screens of the fields, with a text typed into each, at the smallest
// window and the largest text size and at the default window, in both
// themes: how the fields look is part of what a change to them must keep.
const SHOT_SIZES = [
  [[960, 640], 1.3],
  [[1280, 820], 1],
];
async function shootFields({ page, resize, fontsReady, shoot }) {
  for (const [size, scale] of SHOT_SIZES) {
    await resize(size, scale);
    for (const { hash, field } of FIELDS.filter((each) => each.field !== "plain")) {
      await page((to) => (window.location.hash = to), hash);
      await waitFor(() => page(new Function("which", `return (${fieldIn})(which) !== null`), field), { what: `the field on ${hash}` });
      await page(
        new Function(
          "which",
          `const box = (${fieldIn})(which);
          Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(box, "Kowa");
          box.dispatchEvent(new Event("input", { bubbles: true }));
          box.focus();`,
        ),
        field,
      );
      await sleep(1000);
      await fontsReady();
      const name = `${field}-${size.join("x")}-${Math.round(scale * 100)}`;
      await shoot(name);
      report(`screenshot of the ${field} field at ${size.join(" x ")} and ${Math.round(scale * 100)} %`, `${shots}/e2e-search-keys-${name}-{light,dark}.png`);
    }
  }
}

async function mainWindowId(session) {
  const pid = await session.pid();
  return (await waitFor(async () => (await visibleWindows(pid)).find(isMain), { what: "the main window" })).id;
}

describe("a key in a field", () => {
  test("with an empty gym", { skip: TYPIST_ONLY ? "the typist alone" : false }, async () => {
    const home = freshHome();
    const session = await openSession(home);
    try {
      const fieldScreen = screen({ session: () => session, pid: () => session.pid(), prefix: "search-keys" });
      const { setUpGymAsOwner } = fieldScreen;
      await setUpGymAsOwner();
      await refreshToShownWorkspace(session);
      const windowId = await mainWindowId(session);
      const byField = new Map();
      for (const field of FIELDS) {
        const keys = await timeKeys(session, windowId, field, WORDS);
        byField.set(field.name, keys);
        reportKeys("empty gym", field.name, keys);
      }
      reportBesideBaseline("empty gym", byField);
      reportLoad("empty gym");
      await shootFields(fieldScreen);
    } finally {
      await session.close();
      home.remove();
    }
  });

  const gym = largeGym();
  test("at the large gym", { skip: gym ? false : "no large gym: see e2e/support/large_gym.js" }, async () => {
    const { home, session, database } = await openLargeGym(gym);
    try {
      const windowId = await mainWindowId(session);
      // Names of the gym's own members, so the lists answer with rows.
      const names = sql(database, "SELECT full_name FROM members ORDER BY id LIMIT 4 OFFSET 500").split("\n").map((name) => name.slice(0, 8));
      const byField = new Map();
      for (const field of TYPIST_ONLY ? [] : FIELDS) {
        const keys = await timeKeys(session, windowId, field, names);
        byField.set(field.name, keys);
        reportKeys("large gym", field.name, keys);
      }
      if (!TYPIST_ONLY) {
        reportBesideBaseline("large gym", byField);
        reportLoad("large gym");
      }
      // Surnames of the gym's members, typed after a cleared search, beside the plain input typed the same way.
      const surnames = sql(database, "SELECT full_name FROM members ORDER BY id LIMIT 10 OFFSET 900")
        .split("\n")
        .map((name) => name.split(" ").at(-1));
      const afterClear = new Map();
      for (const field of FIELDS.filter((each) => each.field === "members" || each.field === "plain")) {
        const keys = await timeKeys(session, windowId, field, surnames, TYPIST);
        afterClear.set(field.name, keys);
        reportKeys("large gym, after a cleared search", field.name, keys);
      }
      reportBesideBaseline("large gym, after a cleared search", afterClear);
      reportLoad("large gym, after a cleared search");
    } finally {
      await session.close();
      home.remove();
    }
  });
});
