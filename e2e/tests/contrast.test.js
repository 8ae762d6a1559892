// Text colours as the real program draws them, in both themes: the
// overview's hero, the sign-in story (product name, eyebrow, sample badges)
// and the staff list's status badges each keep 4.5:1 against every surface
// they sit on (both ends of a gradient; a badge's tint over its surface).

import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { freshHome, openSession, OWNER, waitFor } from "../support/harness.js";
import { screen, shots } from "../support/screen.js";

describe("text contrast on screen", () => {
  let home;
  let session;
  let pid;

  const { page, invokeOk, setUpGymAsOwner, mainWindow, refreshWorkspace, frames } = screen({
    session: () => session,
    pid: () => pid,
    prefix: "contrast",
  });

  /**
   * The lowest contrast of each element under `selector` against the token
   * surfaces `surfaces` (its own background laid over each when it has one).
   */
  const lowest = (selector, surfaces) =>
    page(
      (s, names) => {
        const parse = (text) => {
          const probe = document.createElement("i");
          probe.style.color = text;
          document.body.append(probe);
          const [r, g, b, a = 1] = getComputedStyle(probe).color.match(/[\d.]+/g).map(Number);
          probe.remove();
          return [r, g, b, a];
        };
        const over = (top, below) => [0, 1, 2].map((i) => top[i] * top[3] + below[i] * (1 - top[3])).concat(1);
        const luminance = (c) =>
          c.slice(0, 3).reduce((sum, value, i) => {
            const v = value / 255;
            return sum + [0.2126, 0.7152, 0.0722][i] * (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
          }, 0);
        const ratio = (a, b) => {
          const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
          return (x + 0.05) / (y + 0.05);
        };
        const root = getComputedStyle(document.documentElement);
        const elements = [...document.querySelectorAll(s)];
        return elements.map((element) => {
          const style = getComputedStyle(element);
          const own = parse(style.backgroundColor);
          const worst = Math.min(
            ...names.map((name) => ratio(parse(style.color), over(own, parse(root.getPropertyValue(`--${name}`).trim())))),
          );
          return { text: element.textContent.trim(), ratio: Math.round(worst * 100) / 100 };
        });
      },
      selector,
      surfaces,
    );

  const assertReadable = async (where, selector, surfaces) => {
    for (const theme of ["light", "dark"]) {
      await page((t) => document.documentElement.setAttribute("data-theme", t), theme);
      await frames();
      const found = await waitFor(async () => {
        const measured = await lowest(selector, surfaces);
        return measured.length > 0 ? measured : null;
      }, { what: `${selector} on ${where}` });
      for (const { text, ratio } of found) {
        assert.ok(ratio >= 4.5, `${where}, ${theme}: "${text}" is ${ratio}:1`);
      }
    }
    await page(() => document.documentElement.removeAttribute("data-theme"));
  };

  before(async () => {
    mkdirSync(shots, { recursive: true });
    home = freshHome();
    session = await openSession(home);
    pid = await session.pid();
    await setUpGymAsOwner();
    await refreshWorkspace();
    await mainWindow();
  });

  after(async () => {
    await session?.close();
    home?.remove();
  });

  test("the overview's hero caption and check-in line", async () => {
    await page(() => (window.location.hash = "#/"));
    await assertReadable("the overview", ".dash-hero-eyebrow, .dash-hero-line", ["hero-a", "hero-b"]);
  });

  test("the staff list's status badges", async () => {
    await page(() => (window.location.hash = "#/staff"));
    await assertReadable("the staff list", ".staff-table .badge", ["card-a", "card-b"]);
  });

  test("the sign-in story: product name, eyebrow and sample badges", async () => {
    await invokeOk("logout");
    await session.browser.refresh();
    await waitFor(() => page(() => document.querySelector(".auth-story") !== null), { what: "the sign-in screen" });
    await assertReadable("sign-in", ".auth-story .brand-product, .story-text .eyebrow", ["hero-a", "hero-b"]);
    await assertReadable("sign-in", ".story-sample .badge", ["well"]);
    assert.deepEqual(await session.invoke("local_email_login", OWNER), { ok: true });
  });
});
