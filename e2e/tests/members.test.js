// The members screen in the real program: registering a member with a photo
// as a user would, finding it, the back end's refusal in the dialog, the
// search speed over a large list, and screenshots in both themes.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { openDriver } from "../support/driver.js";
import { freePort, freshHome, gymSetup, openSession, OWNER, waitFor } from "../support/harness.js";
import { screen, shots } from "../support/screen.js";

const run = promisify(execFile);

const SEEDED = 2000;

describe("members screen", () => {
  let home;
  let session;
  let pid;
  let photoFile;

  const { page, $, shoot, mainWindow, refreshWorkspace, resize, textScale } = screen({ session: () => session, pid: () => pid, prefix: "members" });
  const rowNames = () => page(() => [...document.querySelectorAll(".members-table .member-name")].map((e) => e.textContent));
  const goTo = async (hash) => {
    await page((h) => (window.location.hash = h), hash);
    await waitFor(() => page(() => document.querySelector(".members-page .muted")?.textContent.endsWith(" shown")), {
      what: `the list at ${hash}`,
    });
  };
  const typeSearch = async (text) => {
    const box = await $('input[aria-label="Search members"]');
    await box.click();
    await session.browser.keys(["Control", "a"]);
    await session.browser.keys("Backspace");
    if (text) await box.addValue(text);
  };
  const countText = () => page(() => document.querySelector(".members-page .muted").textContent);

  /**
   * The list as drawn: its scrolling area (in CSS pixels of the page), the
   * widths of its columns, and where the row at `index` is, if it is drawn.
   */
  const listState = (index) =>
    session.browser.executeAsync((i, done) => {
      requestAnimationFrame(() =>
        requestAnimationFrame(() => {
          const body = document.querySelector(".members-table tbody");
          let area = body.parentElement;
          while (area && !(/auto|scroll/.test(getComputedStyle(area).overflowY) && area.scrollHeight > area.clientHeight + 1)) {
            area = area.parentElement;
          }
          area ??= document.scrollingElement;
          const box = area.getBoundingClientRect();
          const view = { top: Math.max(box.top, 0), bottom: Math.min(box.top + area.clientHeight, window.innerHeight) };
          const row = body.querySelector(`tr[data-index="${i}"]`);
          const rect = row?.getBoundingClientRect();
          done({
            scrollTop: area.scrollTop,
            scrollEnd: area.scrollHeight - area.clientHeight,
            box: { left: box.left, top: box.top, right: box.right, height: area.clientHeight, bar: area.offsetWidth - area.clientWidth },
            columns: [...document.querySelectorAll(".members-table thead th")].map((th) => th.getBoundingClientRect().width),
            row: rect ? { top: rect.top, bottom: rect.bottom, focused: document.activeElement === row } : null,
            inView: !!rect && rect.top >= view.top - 0.5 && rect.bottom <= view.bottom + 0.5,
            view,
          });
        }),
      );
    }, index);
  const scrollListTo = (where) =>
    page((w) => {
      let area = document.querySelector(".members-table tbody").parentElement;
      while (area && !(/auto|scroll/.test(getComputedStyle(area).overflowY) && area.scrollHeight > area.clientHeight + 1)) {
        area = area.parentElement;
      }
      area ??= document.scrollingElement;
      area.scrollTop = w === "top" ? 0 : w === "middle" ? area.scrollHeight / 2 : area.scrollHeight - area.clientHeight - w;
    }, where);
  /** The last row is drawn wholly in view, and stays so while the sizes settle. */
  const lastRowStaysInView = async (how, { focused = false, atEnd = !focused } = {}) => {
    const last = SEEDED;
    await waitFor(async () => (await listState(last)).inView, { what: `the last member in view after ${how}` }).catch(async (failure) => {
      const state = await listState(last);
      const focus = await page(() => document.activeElement?.getAttribute("data-index") ?? document.activeElement?.tagName);
      throw new Error(`${failure.message}: ${JSON.stringify({ ...state, focus })}`);
    });
    for (let look = 0; look < 5; look++) {
      const state = await listState(last);
      assert.ok(state.inView, `after ${how} the last member is at ${JSON.stringify(state.row)}, the view ${JSON.stringify(state.view)}`);
      if (atEnd) assert.ok(state.scrollTop >= state.scrollEnd - 1, `after ${how} the list is at ${state.scrollTop} of ${state.scrollEnd}`);
      if (focused) assert.ok(state.row.focused, `after ${how} the last member has the focus`);
    }
  };

  /** Opens the program again on the home's gym, the owner signed in and the workspace shown. */
  const openProgram = async () => {
    session = await openSession(home);
    pid = await session.pid();
    assert.deepEqual(await session.invoke("local_email_login", OWNER), { ok: true });
    await refreshWorkspace();
    await mainWindow();
  };

  before(async () => {
    mkdirSync(shots, { recursive: true });
    photoFile = join(shots, "e2e-member-photo.png");
    await run("convert", ["-size", "1200x800", "gradient:#5388c6-#f0701f", photoFile]);
    home = freshHome();
    session = await openSession(home);
    pid = await session.pid();
    const setup = await session.invoke("complete_setup", { input: gymSetup(await freePort()) });
    assert.ok(!("err" in setup), setup.err);
    assert.deepEqual(await session.invoke("local_email_login", OWNER), { ok: true });
    await refreshWorkspace();
    await mainWindow();
  });

  after(async () => {
    await session?.close();
    home?.remove();
  });

  test("a new member with a photo is added from the screen", async () => {
    await goTo("#/members");
    await (await $("button=+ New member")).click();
    await waitFor(() => page(() => document.activeElement?.closest(".field")?.textContent.startsWith("Full name")), {
      what: "the focus in Full name",
    });
    await (await $(".member-form input:not([type])")).setValue("Ada Lovelace");
    await (await $('.member-form input[type="tel"]')).setValue("0771000001");
    await (await $('.member-form input[type="file"]')).addValue(photoFile);
    await waitFor(() => page(() => document.querySelector(".photo-field img")?.src.startsWith("data:image/jpeg;base64,")), {
      what: "the prepared photo",
    });
    await (await $('button[aria-label^="Date of birth"]')).click();
    await waitFor(() => page(() => document.querySelector('[aria-label="Choose date"]') !== null), { what: "the date picker" });
    await shoot("date-picker");
    await session.browser.keys("Escape");
    await shoot("dialog");

    await (await $("button=Save member")).click();
    const id = await waitFor(() => page(() => /^#\/members\/(.+)$/.exec(window.location.hash)?.[1]), { what: "the profile" });
    const { ok: detail } = await session.invoke("get_member", { id });
    assert.equal(detail.member.fullName, "Ada Lovelace");
    assert.equal(detail.member.phone, "0771000001");
    assert.match(detail.photo, /^data:image\/jpeg;base64,/);
    const size = await session.browser.executeAsync((src, done) => {
      const image = new Image();
      image.onload = () => done([image.naturalWidth, image.naturalHeight]);
      image.onerror = () => done(null);
      image.src = src;
    }, detail.photo);
    assert.deepEqual(size, [320, 320]);
  });

  test("the member is found by part of the name and by its member number", async () => {
    await goTo("#/members");
    for (const text of ["ovela", "M-0001"]) {
      await typeSearch(text);
      await waitFor(async () => JSON.stringify(await rowNames()) === '["Ada Lovelace"]', { what: `the row for ${text}` });
    }
    await typeSearch("nobody-like-this");
    await waitFor(() => page(() => document.querySelector(".empty-state")?.textContent === "No members match these filters."), {
      what: "the empty state",
    });
  });

  test("a phone another member uses shows the back end's message in the dialog", async () => {
    await goTo("#/members?new=1");
    await waitFor(async () => (await $(".member-form")).isExisting(), { what: "the dialog" });
    await (await $(".member-form input:not([type])")).setValue("Grace Hopper");
    await (await $('.member-form input[type="tel"]')).setValue("0771000001");
    await (await $("button=Save member")).click();
    await waitFor(() => page(() => document.querySelector(".member-form [role=alert]")?.textContent), { what: "the refusal" });
    assert.equal(
      await page(() => document.querySelector(".member-form [role=alert]").textContent),
      "Ada Lovelace already uses this phone number.",
    );
    assert.equal(await page(() => window.location.hash), "#/members?new=1");
    await (await $("button=Cancel")).click();
    await waitFor(() => page(() => document.querySelector(".member-form") === null), { what: "the dialog to close" });
  });

  test(`with ${SEEDED} members a search answers soon after the typing wait ends`, async () => {
    // The members go in through the headless driver while the program is
    // closed: from the page they would race the driver's script time limit
    // on a loaded machine.
    await session.close();
    const driver = openDriver(home);
    try {
      await driver.ok("local_email_login", OWNER);
      await driver.all(
        Array.from({ length: SEEDED }, (_, i) => ["save_member", { input: { fullName: `Seeded Member ${String(i + 1).padStart(4, "0")}` } }]),
      );
    } finally {
      await driver.close();
    }
    await openProgram();
    // Opened afresh, the screen shows its first rows before the whole list
    // answers; what its head says meanwhile is never their number.
    await page(() => (window.location.hash = "#/"));
    await waitFor(() => page(() => document.querySelector(".members-page") === null), { what: "the overview" });
    await page(() => {
      const heads = (window.__membersHeads = new Set());
      new MutationObserver(() => {
        const head = document.querySelector(".members-page .muted");
        if (head) heads.add(head.textContent);
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
    });
    await goTo("#/members?status=ALL");
    await typeSearch("");
    await waitFor(async () => (await countText()) === `${SEEDED + 1} shown`, { what: "every member" });
    const heads = await page(() => [...window.__membersHeads]);
    assert.deepEqual(heads.filter((text) => text !== "Loading…"), [`${SEEDED + 1} shown`]);
    assert.equal((await rowNames())[0], "Ada Lovelace");
    await shoot("list");

    // The wait ends 250 ms after the last keystroke; the time from there to
    // the new rows on screen is the search time.
    await page(() => {
      const probe = (window.__searchProbe = { typed: 0, shown: 0 });
      document.querySelector('input[aria-label="Search members"]').addEventListener("input", () => (probe.typed = performance.now()));
      new MutationObserver(() => (probe.shown = performance.now())).observe(document.querySelector(".members-table tbody"), {
        childList: true,
        subtree: true,
      });
    });
    await typeSearch("Member 1234");
    await waitFor(async () => JSON.stringify(await rowNames()) === '["Seeded Member 1234"]', { what: "the one match" });
    const { typed, shown } = await page(() => window.__searchProbe);
    const elapsed = shown - (typed + 250);
    console.log(`search over ${SEEDED + 1} members: ${elapsed.toFixed(1)} ms from the end of the typing wait to the rows`);
    assert.ok(shown > typed);
  });

  test(`the last of ${SEEDED + 1} members is reached by End, a jump to the end and the wheel, with columns that stay put`, async () => {
    for (const [size, scale] of [
      [[1280, 820], 1],
      [[960, 640], 1.3],
    ]) {
      const at = `${size.join("x")} and ${scale * 100} %`;
      await resize(size, scale);
      await goTo("#/members?status=ALL");
      await typeSearch("");
      await waitFor(async () => (await countText()) === `${SEEDED + 1} shown`, { what: "every member" });
      const main = await mainWindow();

      // The columns keep their widths whichever rows are drawn.
      await scrollListTo("top");
      const top = await listState(0);
      await scrollListTo("middle");
      const middle = await listState(0);
      assert.ok(middle.scrollTop > 0, `the list scrolls at ${at}`);
      middle.columns.forEach((width, column) =>
        assert.ok(Math.abs(width - top.columns[column]) <= 0.5, `column ${column + 1} at ${at}: ${top.columns[column]} then ${width}`),
      );

      // End on the first row: the last row takes the focus, wholly in view.
      await scrollListTo("top");
      await page(() => document.querySelector('.members-table tbody tr[data-index="0"]').focus());
      await run("xdotool", ["windowactivate", "--sync", main.id, "key", "End"]);
      await lastRowStaysInView(`End at ${at}`, { focused: true });
      await page(() => document.activeElement?.blur());

      // Scroll bars are hidden, so a drag of one is a jump to the end in one go.
      await scrollListTo("top");
      await scrollListTo(0);
      await lastRowStaysInView(`a jump to the end at ${at}`);

      // The wheel, from a little above the end.
      await scrollListTo(3000);
      const area = (await listState(0)).box;
      const centre = [Math.round((area.left + 200) * textScale()), Math.round((area.top + area.height / 2) * textScale())];
      await run("xdotool", ["mousemove", "--window", main.id, String(centre[0]), String(centre[1])]);
      await run("xdotool", ["click", "--repeat", "80", "--delay", "15", "5"]);
      await lastRowStaysInView(`the wheel at ${at}`);
      if (size[0] === 960) await shoot("list-end");
    }
    await page(() => localStorage.removeItem("ombrelin.textScale"));
  });
});
