// What the desk must see at the smallest window (960 × 640) at the largest
// text (130 %), by real X keys from xdotool: punch toasts on screen while the
// focus rests in the members search box or on a heading, a refused save
// beside the field it names, and Ctrl+F / Ctrl+2 on Members already shown.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { freshHome, OWNER, openSession, waitFor } from "../support/harness.js";
import { focusIs, pressKeys, typeText } from "../support/keyboard.js";
import { screen } from "../support/screen.js";
import { localNow } from "../support/terminal.js";

const run = promisify(execFile);

describe("at 960 × 640 with 130 % text", () => {
  let home;
  let session;
  let windowId;
  let gatewayPort;
  const { page, invokeOk, setUpGymAsOwner, mainWindow, resize, shoot } = screen({
    session: () => session,
    pid: () => session.pid(),
    prefix: "smallest",
  });
  const keys = (...names) => pressKeys(windowId, ...names);
  const heading = (text) =>
    waitFor(() => page((t) => [...document.querySelectorAll("h1")].some((h) => h.textContent.trim() === t), text), { what: text });
  const searchFocused = () => focusIs(page, "the members search box", (now) => now.tag === "input" && now.type === "search");
  const dismissToasts = () => page(() => document.querySelectorAll(".toast-dismiss").forEach((b) => b.click()));
  /** The toasts drawn inside the window, and whether the stack is shown at all. */
  const toastsInView = () =>
    page(() => {
      const stack = document.querySelector(".toast-stack");
      const shown = [...document.querySelectorAll(".toast")].filter((toast) => {
        const box = toast.getBoundingClientRect();
        return box.width > 0 && box.top >= -0.5 && box.bottom <= window.innerHeight + 0.5;
      });
      return { display: stack ? getComputedStyle(stack).display : null, texts: shown.map((t) => t.querySelector(".toast-body span").textContent) };
    });

  before(async () => {
    home = freshHome();
    session = await openSession(home);
    await setUpGymAsOwner();
    gatewayPort = (await invokeOk("get_settings", {})).gatewayPort;
    for (const [name, user] of [
      ["Nia Noplan", "601"],
      ["Kasun Silva", "602"],
    ]) {
      const id = await invokeOk("save_member", { input: { fullName: name } });
      await invokeOk("link_device_user", { memberId: id, deviceUserId: user });
    }
    await invokeOk("save_member", { input: { fullName: "Anoma Wickramasinghe", phone: "0771234567" } });
    windowId = (await mainWindow()).id;
    await resize([960, 640], 1.3);
  });

  after(async () => {
    await session?.close();
    home?.remove();
  });

  test("three punches in one upload show on screen while the focus rests in the members search box, and stay", async () => {
    const serial = "SMALL-SIM1";
    const base = `http://127.0.0.1:${gatewayPort}/iclock/cdata?SN=${serial}`;
    await fetch(`${base}&options=all`).then((r) => r.text());
    const device = (await invokeOk("gateway_overview", {})).devices.find((d) => d.serialNumber === serial);
    await invokeOk("accept_device", { id: device.id, address: device.waitingIp });
    await keys("ctrl+2");
    await heading("Members");
    await searchFocused();
    const now = localNow();
    await fetch(`${base}&table=ATTLOG`, { method: "POST", body: ["601", "602", "699"].map((user) => `${user}\t${now}\t0\n`).join("") }).then((r) =>
      r.text(),
    );
    const seen = await waitFor(
      async () => {
        const now = await toastsInView();
        return now.texts.length === 3 && now;
      },
      { what: "all three punch toasts in the window" },
    );
    assert.ok(seen.texts.includes("Nia Noplan checked in, but: No active plan."), JSON.stringify(seen));
    // Nothing else happens at the desk: two seconds on they are still there.
    await new Promise((resolve) => setTimeout(resolve, 2000));
    const later = await toastsInView();
    assert.notEqual(later.display, "none", JSON.stringify(later));
    assert.equal(later.texts.length, 3, JSON.stringify(later));
    await searchFocused();
    await shoot("punch-toasts-search");
    await dismissToasts();
  });

  test("the unknown user's Last scan in Unlinked machine users stands on one line", async () => {
    await page(() => (window.location.hash = "#/devices"));
    const lines = await waitFor(
      () =>
        page(() => {
          const table = [...document.querySelectorAll("table")].find((t) => [...t.querySelectorAll("th")].some((th) => th.textContent === "Last scan"));
          const row = table && [...table.querySelectorAll("tbody tr")].find((r) => r.textContent.includes("699"));
          if (!row) return null;
          const column = [...table.querySelectorAll("th")].findIndex((th) => th.textContent === "Last scan");
          const range = document.createRange();
          range.selectNodeContents(row.cells[column]);
          // One line: every piece of the text shares the first one's top.
          const tops = new Set([...range.getClientRects()].map((box) => Math.round(box.top)));
          return { text: row.cells[column].textContent, lines: tops.size };
        }),
      { what: "the unlinked user's row" },
    );
    assert.equal(lines.lines, 1, JSON.stringify(lines));
    await shoot("unlinked-last-scan");
  });

  test("Ctrl+F and Ctrl+2 on Members already shown put the keyboard in the search box every time", async () => {
    await keys("ctrl+1");
    await keys("ctrl+f");
    await searchFocused();
    for (const key of ["ctrl+f", "ctrl+2"]) {
      await keys("Tab", "Tab");
      await focusIs(page, "a control past the search box", (now) => now.type !== "search");
      await keys(key);
      await searchFocused();
    }
  });

  test("another member's phone: the refusal stands in view beside Phone, which is marked", async () => {
    await keys("ctrl+shift+n");
    await waitFor(() => page(() => document.querySelector('[role="dialog"] h2')?.textContent === "New member"), { what: "the member form" });
    await focusIs(page, "Full name", (now) => now.tag === "input");
    await typeText(windowId, "Ravi Perera");
    await keys("Tab");
    await focusIs(page, "Phone", (now) => now.type === "tel");
    await typeText(windowId, "0771234567");
    await keys("Return");
    const message = "Anoma Wickramasinghe already uses this phone number.";
    const place = await waitFor(
      () =>
        page((text) => {
          const alert = [...document.querySelectorAll('[role="dialog"] [role="alert"]')].find((a) => a.textContent === text);
          if (!alert) return null;
          const body = document.querySelector('[role="dialog"] .modal-body').getBoundingClientRect();
          const box = alert.getBoundingClientRect();
          const phone = document.activeElement;
          return {
            inView: box.top >= body.top - 0.5 && box.bottom <= body.bottom + 0.5,
            focused: phone.type,
            invalid: phone.getAttribute("aria-invalid"),
            beside: alert.closest(".field") === phone.closest(".field"),
          };
        }, message),
      { what: "the refusal" },
    );
    assert.deepEqual(place, { inView: true, focused: "tel", invalid: "true", beside: true });
    await shoot("member-phone-refused");
    await keys("Escape");
  });
});

describe("the setup wizard's packages at 960 × 640 with 130 % text", () => {
  let home;
  let session;
  let windowId;
  const { page, mainWindow, shoot } = screen({ session: () => session, pid: () => session.pid(), prefix: "smallest-wizard" });
  const keys = (...names) => pressKeys(windowId, ...names);
  /** Focuses the control labelled `label` (the `index`th of them) and types into it, replacing what it held. */
  const typeInto = async (label, text, index = 0) => {
    await waitFor(
      () =>
        page(
          (l, i) => {
            const byLabel = [...document.querySelectorAll("label")].find((x) => x.textContent.trim().startsWith(l));
            const field =
              (byLabel?.htmlFor ? document.getElementById(byLabel.htmlFor) : byLabel?.querySelector("input")) ??
              document.querySelectorAll(`[aria-label="${l}"]`)[i];
            field?.focus();
            return Boolean(field) && document.activeElement === field;
          },
          label,
          index,
        ),
      { what: `the field ${label}` },
    );
    await keys("ctrl+a");
    await typeText(windowId, text);
    await waitFor(() => page((t) => String(document.activeElement?.value) === t, text), { what: `${label} to hold ${text}` });
  };

  before(async () => {
    home = freshHome();
    session = await openSession(home);
    windowId = (await mainWindow()).id;
    await run("xdotool", ["windowsize", windowId, "960", "640"]);
    await page(() => localStorage.setItem("ombrelin.textScale", "1.3"));
    await session.browser.refresh();
    await waitFor(() => page(() => document.querySelector("h1")?.textContent === "Gym details" && Math.abs(window.innerWidth * 1.3 - 960) <= 2), {
      what: "the wizard at 960 × 640 and 130 %",
    });
    await waitFor(() => page(() => document.activeElement?.matches("form input") === true), { what: "the wizard's first field" });
    await typeInto("Gym name", "Iron Temple");
    await typeInto("Owner name", "Olu Owner");
    await typeInto("Sign-in email", OWNER.email);
    await typeInto("Phone number", "0771234567");
    await keys("Return");
    await waitFor(() => page(() => document.querySelector("h1")?.textContent === "Zorivar email access"), { what: "step 2" });
    await typeInto("Password", OWNER.password);
    await typeInto("Confirm password", OWNER.password);
    await keys("Return");
    await waitFor(() => page(() => document.querySelectorAll('[aria-label="Length"]').length > 0), { what: "step 3" });
  });

  after(async () => {
    await session?.close();
    home?.remove();
  });

  test("+ Add package gives the new row's name the keyboard", async () => {
    await page(() => document.querySelector(".wizard-add").focus());
    await keys("Return");
    await focusIs(page, "the new row's name", (now) => now.name === "Package name");
    const rows = await page(() => document.querySelectorAll('[aria-label="Package name"]').length);
    assert.equal(await page(() => document.activeElement === [...document.querySelectorAll('[aria-label="Package name"]')].at(-1)), true, `${rows} rows`);
  });

  test("a Length of 4000: Finish marks and focuses that row's Length, which shows the whole value, its message under the row", async () => {
    await typeInto("Length", "4000", 1);
    await keys("Return");
    const refused = await waitFor(
      () =>
        page(() => {
          const field = document.activeElement;
          if (field?.getAttribute("aria-invalid") !== "true") return null;
          const row = field.closest("tr");
          const message = row.nextElementSibling?.textContent ?? null;
          const box = row.nextElementSibling?.getBoundingClientRect();
          return {
            label: field.getAttribute("aria-label"),
            value: field.value,
            whole: field.scrollWidth <= field.clientWidth,
            rowMarked: row.classList.contains("row-refused"),
            message,
            inView: box !== undefined && box.top >= -0.5 && box.bottom <= window.innerHeight + 0.5,
          };
        }),
      { what: "the refused Length" },
    );
    assert.deepEqual(refused, { label: "Length", value: "4000", whole: true, rowMarked: true, message: "Enter a valid duration.", inView: true });
    await shoot("length-refused");
  });
});
