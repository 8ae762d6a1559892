// The window's frame in the real program at the smallest window and the
// largest text: the window itself never scrolls (the sidebar, top bar and
// notices stay put while the page area scrolls, by wheel or by Tab), receipt
// numbers stay whole in the profile's payments, and staff e-mails wrap only
// between their parts. Pictures go to build/.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { freshHome, openSession, waitFor } from "../support/harness.js";
import { screen, shots } from "../support/screen.js";

const run = promisify(execFile);
// A name that wraps in the profile's head, so the tables start low on the page.
const MEMBER = "Augusta Ada King, Countess of Lovelace";

describe("the window's frame", () => {
  let home;
  let session;
  let pid;
  let memberId;

  const { page, invokeOk, setUpGymAsOwner, shoot, mainWindow, refreshWorkspace, resize, textScale } = screen({
    session: () => session,
    pid: () => pid,
    prefix: "frame",
  });

  /** How far the window itself has scrolled, and how large the document is beside it. */
  const frame = () =>
    page(() => ({
      scrollTop: document.scrollingElement.scrollTop,
      scrollLeft: document.scrollingElement.scrollLeft,
      documentHeight: document.scrollingElement.scrollHeight,
      documentWidth: document.scrollingElement.scrollWidth,
      windowHeight: window.innerHeight,
      windowWidth: window.innerWidth,
      areaTop: document.querySelector(".page-area").scrollTop,
    }));
  const assertFrameStill = async (what) => {
    const now = await frame();
    assert.equal(now.scrollTop, 0, `the window scrolled by ${now.scrollTop} px after ${what}`);
    assert.equal(now.scrollLeft, 0, `the window scrolled sideways by ${now.scrollLeft} px after ${what}`);
    // innerHeight is rounded down at 130 %.
    assert.ok(now.documentHeight <= now.windowHeight + 1, `the document is ${now.documentHeight} px in a ${now.windowHeight} px window after ${what}`);
    assert.ok(now.documentWidth <= now.windowWidth + 1, `the document is ${now.documentWidth} px wide in a ${now.windowWidth} px window after ${what}`);
    return now;
  };

  const openTab = async (name) => {
    await waitFor(
      () =>
        page((n) => {
          const tab = [...document.querySelectorAll("[role=tab]")].find((t) => t.textContent === n);
          tab?.click();
          return tab?.getAttribute("aria-selected") === "true";
        }, name),
      { what: `the ${name} tab` },
    );
  };

  before(async () => {
    mkdirSync(shots, { recursive: true });
    home = freshHome();
    session = await openSession(home);
    pid = await session.pid();
    await setUpGymAsOwner();
    memberId = await invokeOk("save_member", { input: { fullName: MEMBER, phone: "0771000001" } });
    const [monthly] = await invokeOk("list_packages", {});
    // Enough plans and payments that the tab is taller than the window.
    for (let i = 0; i < 8; i++) {
      await invokeOk("assign_package", { input: { memberId, packageId: monthly.id, payNow: true, method: "CASH" } });
    }
    await invokeOk("create_user", {
      input: { fullName: "Priyanka Wijesekara", email: "priyanka.wijesekara@ironhouse-fitness.example.lk", role: "MANAGER", password: "Manager-pass-123" },
    });
    await invokeOk("create_user", {
      input: { fullName: "Tharindu Senanayake", email: "tharindu.senanayake.frontdesk@gym.example", role: "FRONT_DESK", password: "Desk-pass-123" },
    });
    await refreshWorkspace();
    await mainWindow();
  });

  after(async () => {
    await session?.close();
    home?.remove();
  });

  for (const [tab, button] of [["Payments", "Receipt"], ["Plans", "Cancel"]]) {
    test(`at 960x640 and 130 % the ${tab} tab scrolls inside its area by wheel and by Tab to every ${button}, never the window`, async () => {
      await resize([960, 640], 1.3);
      await page((id) => (window.location.hash = `#/members/${id}`), memberId);
      await waitFor(() => page((n) => document.querySelector(".page-area h1")?.textContent === n, MEMBER), { what: "the profile" });
      await openTab(tab);
      const buttons = await waitFor(
        async () => {
          const count = await page((b) => [...document.querySelectorAll("[role=tabpanel] button")].filter((e) => e.textContent.trim() === b).length, button);
          return count >= 2 ? count : null;
        },
        { what: `the ${button} buttons` },
      );
      await assertFrameStill("opening the tab");

      // The wheel over the page area, down to its end.
      const main = await mainWindow();
      const centre = await page((zoom) => {
        const rect = document.querySelector(".page-area").getBoundingClientRect();
        return { x: Math.round((rect.left + rect.width / 2) * zoom), y: Math.round((rect.top + rect.height / 2) * zoom) };
      }, textScale());
      await run("xdotool", ["mousemove", "--window", main.id, String(centre.x), String(centre.y), "click", "--repeat", "15", "--delay", "40", "5"]);
      await waitFor(async () => (await frame()).areaTop > 0, { what: "the page area to scroll" });
      await assertFrameStill("the wheel");
      await shoot(`${tab.toLowerCase()}-wheeled`);
      await run("xdotool", ["mousemove", "--window", main.id, String(centre.x), String(centre.y), "click", "--repeat", "15", "--delay", "40", "4"]);

      // Tab from the tab itself through every button of the panel.
      await page((n) => [...document.querySelectorAll("[role=tab]")].find((t) => t.textContent === n).focus(), tab);
      const reached = new Set();
      for (let i = 0; i < buttons * 3 + 10 && reached.size < buttons; i++) {
        await session.browser.keys("Tab");
        const focused = await page((b) => {
          const active = document.activeElement;
          const all = [...document.querySelectorAll("[role=tabpanel] button")].filter((e) => e.textContent.trim() === b);
          return all.indexOf(active);
        }, button);
        if (focused >= 0) reached.add(focused);
        await assertFrameStill(`Tab ${i + 1}`);
      }
      assert.equal(reached.size, buttons, `Tab reached every ${button}`);
      await shoot(`${tab.toLowerCase()}-tabbed`);
    });
  }

  test("at 960x640 and 130 % every receipt number in the profile's payments stays on one line", async () => {
    await resize([960, 640], 1.3);
    await page((id) => (window.location.hash = `#/members/${id}`), memberId);
    await openTab("Payments");
    const lines = await waitFor(
      () =>
        page(() => {
          const cells = [...document.querySelectorAll("[role=tabpanel] td")].filter((td) => /^R-\d+$/.test(td.textContent));
          if (cells.length === 0) return null;
          return cells.map((cell) => {
            const words = document.createRange();
            words.selectNodeContents(cell);
            return { text: cell.textContent, lines: new Set([...words.getClientRects()].map((r) => Math.round(r.top))).size };
          });
        }),
      { what: "the receipt numbers" },
    );
    for (const { text, lines: count } of lines) assert.equal(count, 1, `${text} is on ${count} lines`);
  });

  for (const scale of [1, 1.3]) {
    test(`at 1100 px and ${scale * 100} % staff e-mails break only after the @ or before a dot`, async () => {
      await resize([1100, 720], scale);
      await page(() => (window.location.hash = "#/staff"));
      const breaks = await waitFor(
        () =>
          page(() => {
            const emails = [...document.querySelectorAll(".staff-email")];
            if (emails.length < 3) return null;
            return emails.map((email) => {
              const text = email.textContent;
              const starts = [];
              let lastTop = null;
              // Each character's box: a new line starts where the top moves down.
              const walker = document.createTreeWalker(email, NodeFilter.SHOW_TEXT);
              let at = 0;
              for (let node = walker.nextNode(); node; node = walker.nextNode()) {
                for (let i = 0; i < node.length; i++, at++) {
                  const range = document.createRange();
                  range.setStart(node, i);
                  range.setEnd(node, i + 1);
                  const top = range.getBoundingClientRect().top;
                  if (lastTop !== null && top > lastTop + 2) starts.push(at);
                  lastTop = top;
                }
              }
              return { text, starts };
            });
          }),
        { what: "the staff e-mails" },
      );
      if (scale === 1) await shoot("staff-1100");
      for (const { text, starts } of breaks) {
        for (const at of starts) {
          assert.ok(text[at - 1] === "@" || text[at] === ".", `${text} breaks inside a word: "${text.slice(0, at)}" / "${text.slice(at)}"`);
        }
      }
    });
  }
});
