// How the page answers while the gateway is loaded, in the real program:
//   1. a backlog of 20,000 lines uploaded at once by one accepted terminal,
//      with the overview open;
//   2. a 10 s handshake flood from four addresses (127.0.0.2 to 127.0.0.5),
//      none an accepted terminal, with the Fingerprint screen open.
// During each, the page is asked for `app_status`, for `get_settings` and
// for the program's version (a desktop operation the main loop answers
// itself) again and again (through WebDriver, one call after the other) and
// every answer's time is kept; the
// program's and the web process's resident memory are sampled. For the
// backlog it also times, from the upload's answer, the page's seeing every
// punch and the overview's showing the backlog's "unlinked scans" figure. It
// prints the figures and asserts nothing about time.
// e2e: runs alone (its figures need a quiet machine).
//
// Run by hand, on a built program:
//   scripts/e2e.sh build e2e/support/page_under_load.js
// OMBRELIN_PROGRAM (set by e2e.sh from the build folder) picks the program;
// OMBRELIN_BENCH_LINES and OMBRELIN_BENCH_FLOOD_MS shrink the load for a
// quick look. OMBRELIN_BENCH_GYM=large runs it on a copy of the large gym
// (see large_gym.js) instead of a new small one, with a backlog whose lines
// come in turn from linked members' numbers and from unknown numbers.

import { request as httpRequest, Agent } from "node:http";
import { after, before, describe, test } from "node:test";
import { freePort, freshHome, gymSetup, openSession, OWNER, refreshToShownWorkspace, sleep, waitFor } from "./harness.js";
import { copyLargeGym, largeGym, sql } from "./large_gym.js";
import { percentile, rssMiB, webProcessesRssMiB } from "./measure.js";
import { localDay, terminal } from "./terminal.js";

const LINES = Number(process.env.OMBRELIN_BENCH_LINES ?? 20000);
const FLOOD_MS = Number(process.env.OMBRELIN_BENCH_FLOOD_MS ?? 10000);
const FLOOD_ADDRESSES = ["127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"];
// Requests each flooding address keeps in flight.
const FLOOD_PARALLEL = 8;
const LARGE_GYM = process.env.OMBRELIN_BENCH_GYM === "large";
// How many linked members' numbers the large gym's backlog cycles through.
const LINKED_NUMBERS = 700;

const round = (n) => Math.round(n);

/** One handshake from `address`, as a terminal with `serial` sends it. */
function handshakeFrom(agent, port, address, serial) {
  return new Promise((done) => {
    const req = httpRequest(
      { host: "127.0.0.1", port, path: `/iclock/cdata?SN=${serial}&options=all&pushver=2.4.1`, localAddress: address, agent },
      (res) => {
        res.resume();
        res.on("end", () => done(res.statusCode));
      },
    );
    req.on("error", () => done(0));
    req.end();
  });
}

describe("page under gateway load", () => {
  let home;
  let session;
  let pid;
  let port;
  const results = { gym: LARGE_GYM ? "large" : "new" };
  // Numbers of linked members, when the backlog has some.
  let linked = [];

  const webRssMiB = () => webProcessesRssMiB(session.pgid);

  const invoke = async (command, args = {}) => {
    const answer = await session.invoke(command, args);
    if ("err" in answer) throw new Error(`${command}: ${answer.err}`);
    return answer.ok;
  };

  // How long one call took. WebDriver gives up on a call after about two
  // minutes: such a call counts with the time it had taken by then.
  let gaveUp = 0;
  async function timed(call) {
    const started = performance.now();
    try {
      await call();
    } catch {
      gaveUp += 1;
    }
    return performance.now() - started;
  }

  /** Waits until the page answers again after a load. */
  async function pageAnswers() {
    while (!(await session.invoke("app_status", {}).then(() => true, () => false)));
  }

  /**
   * Asks the page for app_status one call after the other while `running()`
   * holds, and samples memory meanwhile.
   */
  async function probe(running) {
    const times = [];
    const settingsTimes = [];
    const desktopTimes = [];
    const memory = { program: rssMiB(pid), web: webRssMiB() };
    const peak = { ...memory };
    const sampler = setInterval(() => {
      peak.program = Math.max(peak.program, rssMiB(pid));
      peak.web = Math.max(peak.web, webRssMiB());
    }, 100);
    try {
      while (running()) {
        times.push(await timed(() => session.invoke("app_status", {})));
        settingsTimes.push(await timed(() => session.invoke("get_settings", {})));
        // A desktop operation: answered by the main loop itself.
        desktopTimes.push(await timed(() => session.request("app", "version")));
      }
    } finally {
      clearInterval(sampler);
    }
    return {
      answers: times.length,
      p50Ms: round(percentile(times, 50)),
      p99Ms: round(percentile(times, 99)),
      maxMs: round(Math.max(0, ...times)),
      settingsP50Ms: round(percentile(settingsTimes, 50)),
      settingsP99Ms: round(percentile(settingsTimes, 99)),
      settingsMaxMs: round(Math.max(0, ...settingsTimes)),
      desktopP50Ms: round(percentile(desktopTimes, 50)),
      desktopMaxMs: round(Math.max(0, ...desktopTimes)),
      programGrowthMiB: round(peak.program - memory.program),
      webGrowthMiB: round(peak.web - memory.web),
    };
  }

  before(async () => {
    port = await freePort();
    home = freshHome();
    if (LARGE_GYM) {
      const gym = largeGym();
      if (!gym) throw new Error("no large gym: see e2e/support/large_gym.js");
      const copy = copyLargeGym(gym, home, port);
      linked = sql(copy, `SELECT device_user_id FROM biometric_mappings ORDER BY device_user_id LIMIT ${LINKED_NUMBERS}`).split("\n");
    }
    session = await openSession(home);
    await session.browser.setTimeout({ script: 600000 });
    pid = await session.pid();
    if (!LARGE_GYM) await invoke("complete_setup", { input: gymSetup(port) });
    await invoke("local_email_login", OWNER);
    await waitFor(async () => (await invoke("gateway_overview")).status.state === "RUNNING", { what: "the gateway" });
    await refreshToShownWorkspace(session, { timeout: 60000 });
  });

  after(async () => {
    console.log(`page under load (${process.env.OMBRELIN_PROGRAM ?? "build/ombrelin-offline"}):`);
    console.log(JSON.stringify({ ...results, callsWebDriverGaveUpOn: gaveUp }, null, 2));
    await session?.close();
    home?.remove();
  });

  test(`a backlog of ${LINES} lines from one accepted terminal, overview open`, async () => {
    const door = terminal(port, "BACKLOG1");
    await door.handshake();
    const known = (await invoke("gateway_overview")).devices.find((d) => d.serialNumber === "BACKLOG1");
    await invoke("accept_device", { id: known.id, address: known.waitingIp });
    await session.browser.execute(() => {
      window.location.hash = "#/";
      window.__punches = 0;
      window.__shell.listen("attendance:punch", () => (window.__punches += 1));
    });
    await sleep(1000);
    const day = localDay();
    const lines = [];
    let unknownLines = 0;
    for (let i = 0; i < LINES; i++) {
      const second = i % 86400;
      const time = `${String(Math.floor(second / 3600)).padStart(2, "0")}:${String(Math.floor(second / 60) % 60).padStart(2, "0")}:${String(second % 60).padStart(2, "0")}`;
      const member = linked.length > 0 && i % 2 === 0;
      if (!member) unknownLines += 1;
      const number = member ? linked[(i / 2) % linked.length] : 5000 + (i % 700);
      lines.push(`${number}\t${day} ${time}\t0\t1`);
    }
    // The overview's figure counts the day's unknown scans, those stored before included.
    const unknownBefore = LARGE_GYM ? (await invoke("dashboard_summary")).unknownPunchesToday : 0;
    let uploading = true;
    let answeredAt = 0;
    const started = performance.now();
    const upload = door.upload(lines).then((reply) => {
      answeredAt = performance.now();
      uploading = false;
      return reply;
    });
    // Until the upload is answered, the page has seen every punch and the
    // overview shows the backlog's figure (given up on after two minutes).
    const figureText = `${unknownBefore + unknownLines} unlinked scans`;
    let allSeen = false;
    let seenAt = 0;
    let figureAt = 0;
    const watch = (async () => {
      await upload;
      const giveUp = performance.now() + 120000;
      while ((!seenAt || !figureAt) && performance.now() < giveUp) {
        const [punches, figure] = await session.browser
          .execute((text) => [window.__punches, document.body.innerText.includes(text)], figureText)
          .catch(() => [0, false]);
        if (!seenAt && punches >= LINES) seenAt = performance.now();
        if (!figureAt && figure) figureAt = performance.now();
        allSeen = seenAt !== 0;
        if (!seenAt || !figureAt) await sleep(50);
      }
      allSeen = true;
    })();
    const figures = await probe(() => uploading || !allSeen);
    await watch;
    const reply = await upload;
    const afterReply = (at) => (at ? round(at - answeredAt) : "not within 2 min");
    results.backlog = {
      lines: LINES,
      linkedMemberLines: LINES - unknownLines,
      uploadReply: reply.status,
      uploadMs: round(answeredAt - started),
      allPunchesInPageMsAfterReply: afterReply(seenAt),
      overviewFigureMsAfterReply: afterReply(figureAt),
      ...figures,
    };
  });

  test(`a ${FLOOD_MS / 1000} s handshake flood from four addresses, Fingerprint screen open`, async () => {
    await pageAnswers();
    await session.browser.execute(() => (window.location.hash = "#/devices"));
    await sleep(1000);
    const agent = new Agent({ keepAlive: true, maxSockets: FLOOD_PARALLEL * FLOOD_ADDRESSES.length });
    let flooding = true;
    let handshakes = 0;
    const floods = FLOOD_ADDRESSES.flatMap((address, a) =>
      Array.from({ length: FLOOD_PARALLEL }, async () => {
        while (flooding) {
          if ((await handshakeFrom(agent, port, address, `FLOOD${a + 2}`)) === 200) handshakes += 1;
        }
      }),
    );
    const floodEnds = sleep(FLOOD_MS).then(() => {
      flooding = false;
    });
    const figures = await probe(() => flooding);
    await floodEnds;
    await Promise.all(floods);
    agent.destroy();
    // The page once the flood is over: how long until it answers again.
    const afterFlood = await timed(() => session.invoke("app_status", {}));
    results.flood = { handshakes, firstAnswerAfterFloodMs: round(afterFlood), ...figures };
  });
});
