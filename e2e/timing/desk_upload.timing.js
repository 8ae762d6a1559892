// How the desk answers while a terminal uploads a large attendance log, in
// the real program at the large gym: an accepted terminal posts 45,000 lines
// of linked members' punches through the real gateway, and meanwhile the page
// asks the desk's calls through its channel (window.__shell.invoke, as the
// screens do), one after the other, in turns. Each call is timed in the page,
// from the request sent to the answer received. The same turns are asked with
// no upload first, for comparison. The log's size is watched beside each
// upload: its peak, and what is left 3 s after the answer. Figures are
// printed, never asserted: this is a measurement, not a test.
// e2e: runs alone (its figures need a quiet machine, or a load said beside them).
//
// Needs the large gym (see e2e/support/large_gym.js), then
//     scripts/e2e.sh build e2e/timing/desk_upload.timing.js
// OMBRELIN_TIMING_UPLOADS (default 3) sets how many uploads, one after the
// other, each of another day's punches; OMBRELIN_TIMING_IDLE_TURNS (default
// 100) how many turns are asked with no upload; OMBRELIN_TIMING_SCREEN
// (default #/attendance, where the desk checks members in) the page's screen.

import { statSync } from "node:fs";
import { loadavg } from "node:os";
import { after, test } from "node:test";
import { sleep } from "../support/harness.js";
import { acceptedTerminal, largeGym, openLargeGym, sql } from "../support/large_gym.js";
import { percentile } from "../support/measure.js";
import { localDay } from "../support/terminal.js";

const UPLOADS = Number(process.env.OMBRELIN_TIMING_UPLOADS ?? 3);
const IDLE_TURNS = Number(process.env.OMBRELIN_TIMING_IDLE_TURNS ?? 100);
// Where the page stands meanwhile.
const SCREEN = process.env.OMBRELIN_TIMING_SCREEN ?? "#/attendance";
const UPLOAD_LINES = 45000;
const LINKED_NUMBERS = 15000;
const SERIAL = "ZKB1230001";
// As the members screen asks for its first rows (ui/members/useMemberList.ts).
const FIRST_ROWS = 60;
// The calls of one turn, in order; `list_packages` is the reads' yardstick.
const READS = ["list_packages", "app_status", "get_settings", "list_members", "get_member"];
const WRITES = ["manual_check_in", "save_member"];
// The page channel alone, as a yardstick of what every call pays before and
// after the back end: a request the shell answers on its main loop.
const CHANNEL = "app version";
// Reads are held to 3 x list_packages's p99 in the same turns, never under
// 100 ms; desk writes to 500 ms.
const READ_FACTOR = 3;
const READ_FLOOR_MS = 100;
const WRITE_GOAL_MS = 500;

const figures = [];
const report = (what, value) => {
  figures.push([what, value]);
  console.log(`timing: ${what}: ${value}`);
};
const ms = (value) => (value < 10 ? `${value.toFixed(1)} ms` : `${Math.round(value)} ms`);

// The log (the database's -wal file) beside the uploads: under 256 MiB
// throughout and under 64 MiB 3 s after each answer.
const LOG_PEAK_GOAL_MIB = 256;
const LOG_AFTER_GOAL_MIB = 64;

/** The log's size in MiB every 20 ms until stopped. */
function watchLogSize(database) {
  const samples = [];
  const size = () => {
    try {
      return statSync(`${database}-wal`).size / 1048576;
    } catch {
      return 0; // no log at that moment
    }
  };
  const timer = setInterval(() => samples.push([Date.now(), size()]), 20);
  return {
    peak: (from, to) => Math.max(0, ...samples.filter(([at]) => at >= from && at <= to).map(([, mib]) => mib)),
    at: (when) => samples.find(([at]) => at >= when)?.[1],
    stop: () => clearInterval(timer),
  };
}
const mib = (value) => (value === undefined ? "not seen" : `${value.toFixed(1)} MiB`);

const gym = largeGym();
let opened = null;
after(async () => {
  await opened?.session.close();
  opened?.home.remove();
  if (figures.length) console.log(`timing summary\n${figures.map(([what, value]) => `  ${what}: ${value}`).join("\n")}`);
});

// 45,000 lines dated `days` ahead, so none repeats a stored check-in: the
// 15,000 members with a fingerprint, each punching five minutes after their
// last punch (as the benchmark's upload).
function uploadLines(days) {
  const day = localDay(days);
  const lines = [];
  for (let i = 0; i < UPLOAD_LINES; i++) {
    const number = 10001 + (i % LINKED_NUMBERS);
    const minute = 5 * Math.floor(i / LINKED_NUMBERS);
    const time = [5 + Math.floor(minute / 60), minute % 60].map((part) => String(part).padStart(2, "0")).join(":");
    lines.push(`${number}\t${day} ${time}:00\t0\t1\t0\t0`);
  }
  return lines;
}

// Starts the turns in the page: each call is asked once the one before it
// has answered, until told to stop or `turns` are done. Every call's start
// and end are noted on the wall clock (ms since the epoch), so they can be
// set beside the upload's moments taken outside the page.
const startTurns = (session, plan) =>
  session.browser.execute((plan) => {
    const run = (window.__deskTurns = { stop: false, done: false, calls: [], errors: [] });
    const wallNow = () => performance.timeOrigin + performance.now();
    const argsOf = (command, n) => {
      if (command === "list_members") return { search: "", status: "ACTIVE", plan: "ALL", limit: plan.firstRows };
      if (command === "get_member") return { id: plan.member };
      if (command === "manual_check_in") return { memberId: plan.deskMembers[n] };
      if (command === "save_member") return { input: { fullName: `${plan.namePrefix} ${n + 1}` } };
      return {};
    };
    (async () => {
      for (let turn = 0; !run.stop && turn < plan.turns && turn < plan.deskMembers.length; turn++) {
        for (const command of plan.commands) {
          const start = wallNow();
          let failed = null;
          try {
            if (command === plan.channel) await window.__shell.request("app", "version");
            else await window.__shell.invoke(command, argsOf(command, turn));
          } catch (error) {
            failed = String(error);
          }
          const end = wallNow();
          run.calls.push({ turn, command, start, end });
          if (failed !== null) run.errors.push(`${command}: ${failed}`);
        }
      }
      run.done = true;
    })();
  }, plan);

const stopTurns = (session) =>
  session.browser.executeAsync((done) => {
    const run = window.__deskTurns;
    run.stop = true;
    const wait = () => (run.done ? done({ calls: run.calls, errors: run.errors }) : setTimeout(wait, 20));
    wait();
  });

const turnsDone = (session) => session.browser.execute(() => window.__deskTurns.done);

/** The turns wholly inside [from, to]: every call of the turn began and ended in it. */
function turnsWithin(calls, from, to) {
  const byTurn = new Map();
  for (const call of calls) byTurn.set(call.turn, [...(byTurn.get(call.turn) ?? []), call]);
  return [...byTurn.values()].filter((turn) => turn.length > 0 && turn.every((call) => call.start >= from && call.end <= to));
}

/** Each command's answer times over `turns`. */
function timesByCommand(turns) {
  const times = new Map([...READS, ...WRITES, CHANNEL].map((command) => [command, []]));
  for (const turn of turns) for (const call of turn) times.get(call.command).push(call.end - call.start);
  return times;
}

// Samples the 1 min load every second until stopped; answers least / most.
function watchLoad() {
  const loads = [loadavg()[0]];
  const timer = setInterval(() => loads.push(loadavg()[0]), 1000);
  return () => {
    clearInterval(timer);
    loads.push(loadavg()[0]);
    return `${Math.min(...loads).toFixed(1)}-${Math.max(...loads).toFixed(1)}`;
  };
}

function reportTimes(phase, times, load) {
  const yardstick = percentile(times.get("list_packages"), 99);
  const readGoal = Math.max(READ_FACTOR * yardstick, READ_FLOOR_MS);
  for (const [command, values] of times) {
    const sorted = [...values].sort((a, b) => a - b);
    const p99 = percentile(sorted, 99);
    const goal = READS.includes(command) ? readGoal : command === CHANNEL ? Infinity : WRITE_GOAL_MS;
    const against =
      command === "list_packages"
        ? "the reads' yardstick"
        : command === CHANNEL
          ? "the page channel alone, no goal"
          : READS.includes(command)
            ? `${(p99 / yardstick).toFixed(2)} x list_packages's p99, goal under ${ms(goal)}`
            : `goal under ${ms(goal)}`;
    report(
      `${command} ${phase}, p50 / p99 / worst of ${values.length}`,
      `${ms(percentile(sorted, 50))} / ${ms(p99)} / ${ms(sorted.at(-1) ?? 0)} (${against}${p99 > goal ? ", PAST THE GOAL" : ""}; load ${load})`,
    );
  }
}

test("the desk's calls during a terminal's upload at the large gym", { skip: gym ? false : "no large gym: see e2e/support/large_gym.js" }, async () => {
  opened = await openLargeGym(gym);
  const { session, gatewayPort, database } = opened;
  const door = await acceptedTerminal(session, gatewayPort, SERIAL);

  // Members above the first 15,000 hold no machine number, so the upload
  // never checks them in; none of these came today, so no desk check-in
  // repeats one.
  const member = sql(database, "SELECT id FROM members WHERE member_code = 'M00042'");
  const deskMembers = sql(
    database,
    `SELECT id FROM members m WHERE rowid > 15000 AND NOT EXISTS (SELECT 1 FROM attendance a ` +
      `WHERE a.member_id = m.id AND a.scanned_at >= '${localDay()}') ORDER BY rowid`,
  ).split("\n");
  // The desk works where its check-ins are made: the live attendance screen,
  // which hears every punch of the upload.
  await session.browser.execute((screen) => (window.location.hash = screen), SCREEN);
  await sleep(3000);

  const commands = [...READS, ...WRITES, CHANNEL];
  let nextDeskMember = 0;
  const plan = (turns, namePrefix) => {
    const members = deskMembers.slice(nextDeskMember, nextDeskMember + turns);
    nextDeskMember += members.length;
    return { commands, turns, member, deskMembers: members, firstRows: FIRST_ROWS, namePrefix, channel: CHANNEL };
  };

  // With no upload.
  const idleLoad = watchLoad();
  await startTurns(session, plan(IDLE_TURNS, "Desk idle"));
  while (!(await turnsDone(session))) await sleep(200);
  const idle = await stopTurns(session);
  const idleTimes = timesByCommand(turnsWithin(idle.calls, 0, Infinity));
  reportTimes("with no upload", idleTimes, idleLoad());
  if (idle.errors.length) report("calls refused with no upload", `${idle.errors.length}, the first: ${idle.errors[0]}`);

  // During the uploads: the turns run from before each upload is sent to
  // after it is answered; only the turns wholly between the two count.
  if (!UPLOADS) return;
  const during = [];
  const uploadLoad = watchLoad();
  const log = watchLogSize(database);
  for (let upload = 1; upload <= UPLOADS; upload++) {
    const lines = uploadLines(upload);
    // Enough desk members for more turns than an upload can take.
    await startTurns(session, plan(Math.floor((deskMembers.length - nextDeskMember) / (UPLOADS - upload + 1)), `Desk upload ${upload}`));
    await sleep(500);
    const sent = Date.now();
    const reply = await door.upload(lines);
    const answered = Date.now();
    await sleep(500);
    const run = await stopTurns(session);
    const inside = turnsWithin(run.calls, sent, answered);
    during.push(...inside);
    const stored = Number(
      sql(database, `SELECT count(*) FROM device_events WHERE device_serial = '${SERIAL}' AND scanned_at LIKE '${localDay(upload)}%'`),
    );
    const lastEnd = Math.max(...run.calls.map((call) => call.end));
    console.log(
      `timing: upload ${upload}: answered ${reply.status} ${reply.body} after ${ms(answered - sent)}, ` +
        `${stored} of ${UPLOAD_LINES} lines stored; ${inside.length} turns wholly during it, ` +
        `${run.calls.length} calls in all, the desk still asking ${ms(lastEnd - answered)} after the answer (load ${loadavg()[0].toFixed(1)})`,
    );
    if (reply.status !== 200 || reply.body !== "OK" || stored !== UPLOAD_LINES) report(`upload ${upload} NOT TAKEN WHOLE`, `${reply.status} ${reply.body}, ${stored} lines stored`);
    if (lastEnd < answered) report(`upload ${upload}: THE DESK STOPPED BEFORE THE ANSWER`, `${run.calls.length} calls`);
    if (run.errors.length) report(`calls refused during upload ${upload}`, `${run.errors.length}, the first: ${run.errors[0]}`);
    // The page's reload of the day and the log's checkpoint after an upload.
    await sleep(5000);
    const peak = log.peak(sent, answered + 3000);
    const after3s = log.at(answered + 3000);
    report(
      `log during upload ${upload} (goals: under ${LOG_PEAK_GOAL_MIB} MiB, under ${LOG_AFTER_GOAL_MIB} MiB 3 s after its answer)`,
      `peak ${mib(peak)}, 3 s after its answer ${mib(after3s)}` +
        (peak >= LOG_PEAK_GOAL_MIB || !(after3s < LOG_AFTER_GOAL_MIB) ? " PAST ITS GOAL" : ""),
    );
  }
  log.stop();
  report("the page stands on", SCREEN);
  report("turns wholly during the uploads", `${during.length} over ${UPLOADS} uploads`);
  reportTimes("during an upload", timesByCommand(during), uploadLoad());
});
