// What the desk must see at the smallest window (960 × 640) at the largest
// text (130 %), by real X keys from xdotool: punch toasts on screen while the
// focus rests in the members search box or on a heading, a refused save
// beside the field it names, and Ctrl+F / Ctrl+2 on Members already shown.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { freshHome, openSession, waitFor } from "../support/harness.js";
import { focusIs, pressKeys, typeText } from "../support/keyboard.js";
import { screen } from "../support/screen.js";
import { localNow } from "../support/terminal.js";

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
