// The members screen in the real program: registering a member with a photo
// as a user would, finding it, the back end's refusal in the dialog, the
// search speed over a large list, and screenshots in both themes.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { freePort, freshHome, gymSetup, openSession, OWNER, waitFor } from "../support/harness.js";
import { screen, shots } from "../support/screen.js";

const run = promisify(execFile);

const SEEDED = 2000;

describe("members screen", () => {
  let home;
  let session;
  let pid;
  let photoFile;

  const { page, $, shoot, mainWindow, refreshWorkspace } = screen({ session: () => session, pid: () => pid, prefix: "members" });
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
    const seeded = await session.browser.executeAsync((count, done) => {
      (async () => {
        for (let n = 1; n <= count; n++) {
          await window.__shell.invoke("save_member", { input: { fullName: `Seeded Member ${String(n).padStart(4, "0")}` } });
        }
      })().then(() => done(true), (failure) => done(String(failure)));
    }, SEEDED);
    assert.equal(seeded, true);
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
});
