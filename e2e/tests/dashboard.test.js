// The daily overview in the real program: the figures of a seeded gym, a
// punch from a simulated terminal arriving with nothing pressed, terminals
// that a stopped page does not hold up, the audit trail behind #/audit,
// links handed to the desktop, and screenshots.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { freePort, freshHome, gymSetup, openSession, OWNER, staysTrue, waitFor, webProcesses } from "../support/harness.js";
import { screen, shots } from "../support/screen.js";
import { localDay, localNow, terminal } from "../support/terminal.js";

const run = promisify(execFile);

/**
 * The desktop's default program for web and e-mail links, in the test's own
 * XDG folders: it only notes each address it is given.
 */
function fakeBrowser(home) {
  const log = join(home.data, "opened.log");
  const script = join(home.data, "open-link.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(join(home.data, "applications"), { recursive: true });
  writeFileSync(
    join(home.data, "applications", "e2e-browser.desktop"),
    [
      "[Desktop Entry]",
      "Type=Application",
      "Name=Test browser",
      `Exec=${script} %u`,
      "NoDisplay=true",
      "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;",
      "",
    ].join("\n"),
  );
  writeFileSync(
    join(home.config, "mimeapps.list"),
    [
      "[Default Applications]",
      "x-scheme-handler/http=e2e-browser.desktop",
      "x-scheme-handler/https=e2e-browser.desktop",
      "x-scheme-handler/mailto=e2e-browser.desktop",
      "",
    ].join("\n"),
  );
  return { opened: () => (existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : []) };
}

describe("dashboard", () => {
  let home;
  let session;
  let pid;
  let port;
  let door;
  let browser;

  const { page, invokeOk, mainWindow, frames, refreshWorkspace } = screen({ session: () => session, pid: () => pid, prefix: "dashboard" });
  const figures = () =>
    page(() =>
      Object.fromEntries(
        [...document.querySelectorAll(".dash-metric")].map((card) => [
          card.getAttribute("aria-label"),
          `${card.querySelector(".dash-metric-value").textContent} | ${card.querySelector(".dash-metric-note").textContent}`,
        ]),
      ),
    );
  const deskNames = () => page(() => [...document.querySelectorAll(".dash-desk li a")].map((link) => link.textContent));
  const money = (amount) =>
    page(
      (a) => new Intl.NumberFormat(undefined, { style: "currency", currency: "LKR", maximumFractionDigits: 2 }).format(a),
      amount,
    );
  // The top of the page (hero, clock, figures) and, scrolled down, the chart
  // and the membership card; without the punch toasts over them.
  const shoot = async (name) => {
    const main = await mainWindow();
    await page(() => document.querySelectorAll(".toast-dismiss").forEach((button) => button.click()));
    await waitFor(() => page(() => document.querySelector(".toast") === null), { what: "the toasts gone" });
    for (const [part, scroll] of [["top", () => (document.querySelector(".page-area").scrollTop = 0)], ["cards", () => document.querySelector(".dash-cards").scrollIntoView()]]) {
      await page(scroll);
      for (const theme of ["light", "dark"]) {
        await page((t) => document.documentElement.setAttribute("data-theme", t), theme);
        await frames();
        await run("import", ["-window", main.id, join(shots, `e2e-dashboard-${name}-${part}-${theme}.png`)]);
      }
    }
    await page(() => document.documentElement.removeAttribute("data-theme"));
    await page(() => (document.querySelector(".page-area").scrollTop = 0));
  };
  const shootScreen = async (name) => {
    const main = await mainWindow();
    for (const theme of ["light", "dark"]) {
      await page((t) => document.documentElement.setAttribute("data-theme", t), theme);
      await frames();
      await run("import", ["-window", main.id, join(shots, `e2e-${name}-${theme}.png`)]);
    }
    await page(() => document.documentElement.removeAttribute("data-theme"));
  };
  const openDashboard = async () => {
    await page(() => (window.location.hash = "#/"));
    await waitFor(() => page(() => document.querySelectorAll(".dash-metric").length === 4), { what: "the figures" });
  };

  before(async () => {
    mkdirSync(shots, { recursive: true });
    port = await freePort();
    home = freshHome();
    browser = fakeBrowser(home);
    session = await openSession(home);
    pid = await session.pid();
    await invokeOk("complete_setup", { input: gymSetup(port) });
    assert.deepEqual(await session.invoke("local_email_login", OWNER), { ok: true });

    const packages = await invokeOk("list_packages", {});
    const monthly = packages.find((p) => p.name === "Monthly").id;
    const week = await invokeOk("save_package", { input: { name: "Week pass", price: 1500, durationValue: 5, durationUnit: "DAYS" } });
    const ada = await invokeOk("save_member", { input: { fullName: "Ada Lovelace", phone: "+94771000001" } });
    const ben = await invokeOk("save_member", { input: { fullName: "Ben Okafor", phone: "+94771000002" } });
    const cy = await invokeOk("save_member", { input: { fullName: "Cy Fernando", phone: "+94771000003" } });
    await invokeOk("save_member", { input: { fullName: "Dee Perera", phone: "+94771000004" } });
    // Ada: a month, paid. Ben: the week pass, unpaid. Cy: a month that ended
    // ten days ago, paid today. Dee: no plan.
    await invokeOk("assign_package", { input: { memberId: ada, packageId: monthly, payNow: true, method: "CASH" } });
    await invokeOk("assign_package", { input: { memberId: ben, packageId: week, payNow: false } });
    await invokeOk("assign_package", { input: { memberId: cy, packageId: monthly, startDate: localDay(-40), payNow: true, method: "CARD" } });
    await invokeOk("link_device_user", { memberId: ada, deviceUserId: "25" });

    await waitFor(async () => (await invokeOk("gateway_overview")).status.state === "RUNNING", { what: "the gateway" });
    door = terminal(port, "DESK01");
    assert.equal((await door.handshake()).status, 200);
    const device = (await invokeOk("gateway_overview")).devices.find((d) => d.serialNumber === "DESK01");
    await invokeOk("accept_device", { id: device.id, address: device.waitingIp });

    await refreshWorkspace();
    await mainWindow();
  });

  after(async () => {
    await session?.close();
    home?.remove();
  });

  test("a gym with members, plans and payments shows its figures", async () => {
    // The first paint with data, from a fresh load of the page.
    const started = Date.now();
    // The old page keeps its figures until the new one replaces it: only a
    // page without the mark counts.
    await page(() => {
      window.__beforeReload = true;
      window.location.reload();
    });
    await waitFor(
      () => page(() => !window.__beforeReload && document.querySelectorAll(".dash-metric").length === 4).catch(() => false),
      { what: "the figures on the new page" },
    );
    console.log(`dashboard: first paint with data ${Date.now() - started} ms after the reload`);

    assert.deepEqual(await figures(), {
      "Check-ins today": "0 | 0 unlinked scans",
      "Plans ending soon": "1 | 1 already expired",
      "Collected today": `${await money(10000)} | ${await money(10000)} this month`,
      "Payments due": `${await money(1500)} | 1 unpaid`,
    });
    const text = await page(() => document.querySelector(".page-area").innerText);
    assert.match(text, /IRON TEMPLE FITNESS \/ WORKSPACE/i);
    assert.match(text, /0 check-ins so far · Open \d\d:\d\d–\d\d:\d\d/);
    assert.match(text, /2 plans need a renewal/);
    assert.match(text, /Members with an active plan\s+50%/);
    assert.match(text, /2 covered\s+4 active members/);
    assert.match(text, /No check-ins yet today\./);
    const chart = await page(() => document.querySelector(".dash-chart").getAttribute("aria-label"));
    assert.equal(chart, "Check-ins per day: 0 in total");
  });

  test("a punch at the terminal updates the figures and the desk list with nothing pressed", async () => {
    await openDashboard();
    assert.equal((await door.upload([`25\t${localNow()}\t0\t1`])).status, 200);
    await waitFor(async () => (await figures())["Check-ins today"] === "1 | 0 unlinked scans", { what: "the new check-in", timeout: 20000 });
    await waitFor(async () => (await deskNames()).join() === "Ada Lovelace", { what: "Ada at the desk" });
    const line = await page(() => document.querySelector(".dash-hero-line").textContent);
    assert.match(line, /^1 check-in so far · /);
    const chart = await page(() => document.querySelector(".dash-chart").getAttribute("aria-label"));
    assert.equal(chart, "Check-ins per day: 1 in total");
    // A scan nobody is linked to counts as unlinked.
    assert.equal((await door.upload([`977\t${localNow()}\t0\t1`])).status, 200);
    await waitFor(async () => (await figures())["Check-ins today"] === "1 | 1 unlinked scans", { what: "the unlinked scan", timeout: 20000 });
  });

  test("screenshots of the week and the month in both themes; the layout from 1400 down to 1000 pixels", async () => {
    await openDashboard();
    await shoot("week");
    await page(() => [...document.querySelectorAll("button")].find((b) => b.textContent === "30 days").click());
    await waitFor(() => page(() => document.querySelectorAll(".dash-chart-days text").length === 7 && !document.querySelector(".dash-chart-dot")), {
      what: "the month's chart",
    });
    await shoot("month");
    await page(() => [...document.querySelectorAll("button")].find((b) => b.textContent === "This week").click());
    const main = await mainWindow();
    const resize = async (width) => {
      await run("xdotool", ["windowsize", main.id, String(width), "820"]);
      await waitFor(() => page((w) => window.innerWidth === w, width), { what: `the window at ${width} pixels` });
      await frames();
    };
    const layout = () =>
      page(() => {
        const [trend, health] = document.querySelectorAll(".dash-cards > .card");
        const clock = document.querySelector(".dash-clock").getBoundingClientRect();
        return {
          columns: getComputedStyle(document.querySelector(".dash-metrics")).gridTemplateColumns.split(" ").length,
          stacked: health.getBoundingClientRect().top > trend.getBoundingClientRect().bottom,
          clock: Math.round(clock.width),
        };
      });
    for (const [width, expected] of [
      [1400, { columns: 4, stacked: false, clock: 188 }],
      [1280, { columns: 2, stacked: false, clock: 188 }],
      [1000, { columns: 2, stacked: true, clock: 160 }],
      [1100, { columns: 2, stacked: true, clock: 188 }],
    ]) {
      await resize(width);
      assert.deepEqual(await layout(), expected, `at ${width} pixels`);
    }
    await shoot("1100");
    await resize(1280);
  });

  test("#/audit lands on the audit trail with the sign-in and the actions just done", async () => {
    await page(() => (window.location.hash = "#/audit"));
    await waitFor(() => page(() => window.location.hash === "#/settings/audit"), { what: "the audit section" });
    await waitFor(() => page(() => document.querySelectorAll(".audit-table tbody tr").length > 0), { what: "the entries" });
    const what = await page(() => [...document.querySelectorAll(".audit-table tbody tr")].map((row) => `${row.cells[1].textContent} · ${row.cells[2].textContent}`));
    for (const line of [
      "Olu Owner · Signed in staff account",
      "Olu Owner · Created member",
      "Olu Owner · Sold a plan plan",
      "Olu Owner · Linked a machine user member",
      "Olu Owner · Accepted fingerprint machine",
      "Olu Owner · Finished setup gym",
    ]) {
      assert.ok(what.includes(line), `${line} in ${JSON.stringify(what)}`);
    }
    await shootScreen("audit");
    const box = await session.browser.$('input[aria-label="Search audit trail"]');
    await box.setValue("accepted");
    await waitFor(
      () => page(() => [...document.querySelectorAll(".audit-table tbody tr")].map((row) => row.cells[3].textContent).join() === "DESK01 at 127.0.0.1"),
      { what: "the search" },
    );
  });

  test("the user guide finds a topic and opens it", async () => {
    await page(() => (window.location.hash = "#/settings/guide"));
    await waitFor(() => page(() => document.querySelectorAll(".guide-topic").length === 11), { what: "the topics" });
    await shootScreen("guide");
    const box = await session.browser.$('input[placeholder="Try fingerprint, backup or renew…"]');
    await box.setValue("backup");
    await waitFor(() => page(() => document.querySelector(".guide-count").textContent === "1 topic"), { what: "the search" });
    await (await session.browser.$(".guide-topic summary")).click();
    await (await session.browser.$("a=Open backups")).click();
    await waitFor(() => page(() => window.location.hash === "#/settings/backups"), { what: "the backups section" });
  });

  test("web and e-mail links go to the desktop's own program; the window stays on our pages", async () => {
    assert.deepEqual(await session.request("opener", "openUrl", { url: "mailto:desk@example.org" }), { ok: null });
    await waitFor(() => browser.opened().includes("mailto:desk@example.org"), { what: "the e-mail link handed out" });
    assert.deepEqual(await session.request("opener", "openUrl", { url: "file:///etc/passwd" }), {
      err: "Only web and e-mail links can be opened.",
    });

    await page(() => {
      const link = document.createElement("a");
      link.id = "e2e-external";
      link.href = "https://example.org/opened-by-click";
      link.textContent = "Help online";
      document.querySelector(".page-area").prepend(link);
    });
    await (await session.browser.$("#e2e-external")).click();
    await waitFor(() => browser.opened().includes("https://example.org/opened-by-click"), { what: "the clicked link handed out" });
    await staysTrue(() => page(() => window.location.href.startsWith("app://localhost/")), 500, { what: "the window on our page" });
    assert.ok(!browser.opened().some((url) => url.startsWith("file:")));
  });

  // Last: its second accepted terminal would show in the audit trail above.
  test("a stopped page holds up no terminal and shows the right figures once it runs again", async () => {
    await openDashboard();
    const other = terminal(port, "DESK02");
    assert.equal((await other.handshake()).status, 200);
    const device = (await invokeOk("gateway_overview")).devices.find((d) => d.serialNumber === "DESK02");
    await invokeOk("accept_device", { id: device.id, address: device.waitingIp });
    const counts = async () => {
      const [checkIns, unlinked] = (await figures())["Check-ins today"].split("|").map((part) => Number(part.replace(/\D/g, "")));
      return { checkIns, unlinked };
    };
    const before = await counts();
    // Machine users nobody is linked to: each line is one more unlinked scan.
    const lines = (from, count) => Array.from({ length: count }, (_, i) => `${from + i}\t${localNow()}\t0\t1`);
    const timed = async (upload) => {
      const started = Date.now();
      const reply = await upload();
      return { status: reply.status, ms: Date.now() - started };
    };

    const stopped = webProcesses(session.pgid, pid);
    assert.ok(stopped.length > 0, "the program's web process");
    stopped.forEach((web) => process.kill(web, "SIGSTOP"));
    let big;
    let small;
    try {
      // More than may wait for the page.
      for (const from of [100000, 110000]) assert.equal((await door.upload(lines(from, 10000))).status, 200);
      big = await timed(() => door.upload(lines(120000, 10000)));
      small = await timed(() => other.upload(lines(130000, 1)));
    } finally {
      stopped.forEach((web) => process.kill(web, "SIGCONT"));
    }
    console.log(`dashboard: uploads with the page stopped answered in ${big.ms} ms (10,000 lines) and ${small.ms} ms (one line)`);
    assert.equal(big.status, 200);
    assert.equal(small.status, 200);
    // Guards against the terminals waiting for the page (that took some 50 s).
    assert.ok(big.ms < 5000, `the 10,000-line upload took ${big.ms} ms`);
    assert.ok(small.ms < 2000, `the one-line upload took ${small.ms} ms`);

    const expected = { checkIns: before.checkIns, unlinked: before.unlinked + 30001 };
    await waitFor(async () => JSON.stringify(await counts()) === JSON.stringify(expected), {
      timeout: 15000,
      what: `the figures ${JSON.stringify(expected)} (the page lost events and reloads)`,
    });
  });
});
