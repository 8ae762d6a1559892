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

import { execFile, spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { loadavg } from "node:os";
import { promisify } from "node:util";
import { after, describe, test } from "node:test";
import { freshHome, isMain, openSession, refreshToShownWorkspace, sleep, visibleWindows, waitFor, webProcesses } from "../support/harness.js";
import { pressKeys, typeText } from "../support/keyboard.js";
import { largeGym, openLargeGym, sql } from "../support/large_gym.js";
import { percentile } from "../support/measure.js";
import { screen, shots } from "../support/screen.js";

const runFile = promisify(execFile);

// xdotool presses the keys half its --delay apart (asked for 60 ms, the page
// heard them 31 ms apart): asked for twice the gap, they come `gapMs` apart.
const typeAtGap = (windowId, text, gapMs) => typeText(windowId, text, 2 * gapMs);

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
// cleared search was typed: the keys and each key's frame in parts, the
// stretches the page's thread stood busy (with how long it ran in them and
// how long it waited for a processor), the answers it parsed, the table rows
// it drew and what else it changed, in ms from the listening's start.
// Measurement only: the page is not changed.
const TRACE = process.env.OMBRELIN_TIMING_TRACE === "1";
// With OMBRELIN_TIMING_PERF=<prefix> beside the trace, perf records the
// page's thread while each field is typed, into <prefix>-<field>.data; a
// word's `@` is the wall-clock ms its trace times count from.
const PERF_PREFIX = process.env.OMBRELIN_TIMING_PERF ?? "";
// With OMBRELIN_TIMING_TYPIST_ONLY=1, only the typist at the large gym.
const TYPIST_ONLY = process.env.OMBRELIN_TIMING_TYPIST_ONLY === "1";
// OMBRELIN_TIMING_PROBE changes one thing while each word is typed, to see
// what it costs a key:
//   no-placeholder  the members search's placeholder taken off
//   one-font        the field's text in one system face (no fallback faces)
//   split           the words after a cleared search typed in two halves, the
//                   pause between them (the members search answers the first
//                   three letters meanwhile)
//   hide-table      the members table laid out but not drawn
//   frames          the page asking for a frame at every frame, never standing still
//   lower           the words after a cleared search in small letters (no Shift)
//   no-activate     those words typed into the window as it stands, the window
//                   manager not asked to activate it first
const PROBE = process.env.OMBRELIN_TIMING_PROBE ?? "";

// Runs in the page; answers the function that stops the trace.
function traceWord(box) {
  const trace = (window.__trace = []);
  const origin = performance.now();
  window.__traceEpoch = Date.now();
  const at = () => Math.round(performance.now() - origin);
  if (!window.__plainParse) window.__plainParse = JSON.parse;
  const plainParse = window.__plainParse;
  JSON.parse = function (text, ...rest) {
    const start = performance.now();
    const value = plainParse.call(this, text, ...rest);
    if (typeof text === "string" && text.length > 2000) trace.push(["parse", at(), text.length, Math.round(performance.now() - start)]);
    return value;
  };
  // Each key's frame in parts: to the frame's callbacks, the style and
  // layout it had pending (forced there), and the rest of the frame (paint)
  // until a task runs after it.
  const onKey = (event) => {
    trace.push(["key", Math.round(event.timeStamp - origin), at(), event.key]);
    const key = event.timeStamp;
    requestAnimationFrame(() => {
      const frame = performance.now();
      document.body.getBoundingClientRect();
      const laidOut = performance.now();
      setTimeout(() => {
        const rest = performance.now() - laidOut;
        trace.push(["frame", event.key, Math.round(frame - key), Math.round(laidOut - frame), Math.round(rest)]);
      }, 0);
    });
  };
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
  // What the page changed while the word was typed, by kind and place.
  const changes = new Map();
  const everything = new MutationObserver((records) => {
    for (const record of records) {
      const target = record.target.nodeType === 1 ? record.target : record.target.parentElement;
      const what = `${record.type}@${target?.tagName.toLowerCase()}.${String(target?.className).split(" ")[0]}${record.attributeName ? `[${record.attributeName}]` : ""}`;
      changes.set(what, (changes.get(what) ?? 0) + 1);
    }
  });
  everything.observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true });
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
    everything.disconnect();
    trace.push(["changes", JSON.stringify([...changes])]);
    rows.disconnect();
    longTasks?.disconnect();
    box.removeEventListener("keydown", onKey, true);
    JSON.parse = plainParse;
  };
}

// The page's main thread as the kernel counts it: how long it ran and how
// long it stood ready to run but waited for a processor (the machine's
// load), sampled every few ms from here while a word is typed.
function threadClock(pid) {
  const samples = [];
  const read = () => {
    try {
      const [ran, waited] = readFileSync(`/proc/${pid}/task/${pid}/schedstat`, "utf8").split(" ").map(Number);
      samples.push([Date.now(), ran / 1e6, waited / 1e6]);
    } catch {
      // the page's process went: nothing more to count
    }
  };
  read();
  const timer = setInterval(read, 2);
  return () => {
    clearInterval(timer);
    read();
    return samples;
  };
}

// Ran / waited ms of the thread from `from` to `to` (epoch ms), from the samples around them.
function ranAndWaited(samples, from, to) {
  const before = samples.findLast(([at]) => at <= from) ?? samples[0];
  const after = samples.find(([at]) => at >= to) ?? samples.at(-1);
  if (!before || !after) return "";
  return `ran${Math.round(after[1] - before[1])}/waited${Math.round(after[2] - before[2])}`;
}

function printTrace(field, word, keys, trace, epoch, samples) {
  const slow = keys.some((key) => key.total > 100);
  // A busy stretch with what the page's thread did in it.
  const withClock = (entry) => (entry[0] === "busy" && samples ? [...entry, ranAndWaited(samples, epoch + entry[1], epoch + entry[1] + entry[2])] : entry);
  const line = trace.map((entry) => withClock(entry).join(":")).join(" ");
  console.log(`trace: ${field} ${word}${slow ? " SLOW" : ""} @${epoch}: ${keys.map((key) => Math.round(key.total)).join(" ")} | ${line}`);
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
  const webPid = TRACE && typist ? webProcesses(session.pgid, await session.pid())[0] : undefined;
  // Samples of the page's thread, on the wall clock the trace's `@` times use.
  const perf =
    webPid && PERF_PREFIX
      ? spawn("perf", ["record", "-F", "1999", "-k", "CLOCK_REALTIME", "-g", "-t", String(webPid), "-o", `${PERF_PREFIX}-${field}.data`], { stdio: "inherit" })
      : null;
  for (const name of words) {
    const word = typist && PROBE === "lower" ? name.toLowerCase() : name;
    let pause = 600;
    if (typist) {
      await page(new Function("which", `(${fieldIn})(which).focus()`), field);
      // The box still holds the last word: "kasun" replaces it.
      await pressKeys(windowId, "ctrl+a");
      await typeAtGap(windowId, typist.first, KEY_GAP_MS);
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
        if (${PROBE === "no-placeholder"}) box.removeAttribute("placeholder");
        const tableCard = document.querySelector(".members-page .fit-card");
        if (${PROBE === "one-font"}) box.style.fontFamily = "DejaVu Sans";
        if (${PROBE === "hide-table"} && tableCard) tableCard.style.visibility = "hidden";
        let framing = ${PROBE === "frames"};
        const everyFrame = () => framing && requestAnimationFrame(everyFrame);
        everyFrame();
        window.__stopKeys = () => {
          if (tableCard) tableCard.style.visibility = "";
          framing = false;
          box.removeEventListener("keydown", onKey, true);
          watch.disconnect();
          stopTrace();
        };`,
      ),
      field,
    );
    const stopClock = webPid ? threadClock(webPid) : null;
    await sleep(Math.max(0, pause - (Date.now() - listening)));
    let rest = word;
    if (typist && PROBE === "split") {
      await typeAtGap(windowId, word.slice(0, 3), typist.gapMs);
      await sleep(typist.pauseMs);
      rest = word.slice(3);
    }
    if (typist && PROBE === "no-activate") await runFile("xdotool", ["type", "--clearmodifiers", "--delay", String(2 * typist.gapMs), rest]);
    else await typeAtGap(windowId, rest, typist ? typist.gapMs : KEY_GAP_MS);
    // The typed text trails the typist when the box does not hold the word as the last key goes.
    if (typist && (await page(new Function("which", `return (${fieldIn})(which).value`), field)) !== word) trailed++;
    await sleep(800);
    loads.push(loadavg()[0]);
    const heard = await page(() => {
      window.__stopKeys();
      return { keys: window.__keys, trace: window.__trace, epoch: window.__traceEpoch };
    });
    const samples = stopClock?.();
    keys.push(...heard.keys);
    if (TRACE && typist) printTrace(field, word, heard.keys, heard.trace, heard.epoch, samples);
  }
  if (perf) {
    perf.kill("SIGINT");
    await new Promise((done) => perf.on("exit", done));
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
