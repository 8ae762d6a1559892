// The page helpers the screen tests share: running script in the page,
// the page channel, signing in and screenshots of the main window in both
// themes.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { join } from "node:path";
import { promisify } from "node:util";
import { BUILD_DIR, freePort, gymSetup, isMain, OWNER, visibleWindows, waitFor } from "./harness.js";

const run = promisify(execFile);

/** Where the screenshots (and the tests' own files) go. */
export const shots = BUILD_DIR;

/**
 * Helpers over a program's page. The session and its program's process id
 * are given as functions: the tests open them only once their cases start.
 *   prefix:        screenshots are e2e-<prefix>-<name>-<theme>.png (without a
 *                  prefix, e2e-<name>-<theme>.png)
 *   isMainWindow:  which visible window is the main one (by default the one
 *                  labelled so; never a tooltip over it)
 *   windowTimeout: how long to wait for it, in milliseconds
 */
/**
 * Sizes the main window and sets the web view's zoom directly, without a
 * reload (an open dialog, a toast or a refusal stays), then waits for the
 * page to see both. `page` runs a function in the page; `mainWindow` answers
 * the main window.
 */
export async function sizeWindowTo({ page, mainWindow }, [width, height], zoom) {
  const main = await mainWindow();
  await run("xdotool", ["windowsize", main.id, String(width), String(height)]);
  await page((z) => window.__shell.request("webview", "setZoom", { level: z }), zoom);
  await waitFor(() => page((w, h, z) => Math.abs(window.innerWidth * z - w) <= 2 && Math.abs(window.innerHeight * z - h) <= 2, width, height, zoom), {
    what: `the page at ${width}x${height} and ${zoom * 100} %`,
  });
}

export function screen({ session, pid, prefix, isMainWindow = isMain, windowTimeout }) {
  const page = (script, ...args) => session().browser.execute(script, ...args);
  const $ = (selector) => session().browser.$(selector);

  const invokeOk = async (command, args) => {
    const answer = await session().invoke(command, args);
    assert.ok(!("err" in answer), `${command}: ${answer.err}`);
    return answer.ok;
  };

  const workspace = () => waitFor(() => page(() => document.querySelector("nav.nav-section") !== null), { what: "the workspace" });

  /** Loads the page afresh and waits for the signed-in workspace. */
  const refreshWorkspace = async () => {
    await session().browser.refresh();
    await workspace();
  };

  /** Sets the gym up, its gateway on a free port, and signs the owner in. */
  const setUpGymAsOwner = async () => {
    await invokeOk("complete_setup", { input: gymSetup(await freePort()) });
    assert.equal(await invokeOk("local_email_login", OWNER), true);
  };

  /** Signs `who` in through the page channel, then shows the workspace afresh. */
  const signInAs = async (who) => {
    await invokeOk("logout");
    assert.equal(await invokeOk("local_email_login", who), true);
    await refreshWorkspace();
  };

  const mainWindow = async () =>
    waitFor(async () => (await visibleWindows(await pid())).find(isMainWindow), {
      what: "the main window",
      ...(windowTimeout === undefined ? {} : { timeout: windowTimeout }),
    });

  // Two frames later the new colours are on screen.
  const frames = () => session().browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));

  /** Every font the page has asked for is in, so what prints is what shows. */
  const fontsReady = () => session().browser.executeAsync((done) => document.fonts.ready.then(() => done()));

  /** Clicks the enabled button reading `text` (inside `within` when given). */
  const press = (text, within = "body") =>
    waitFor(
      () =>
        page(
          (t, w) => {
            const button = [...document.querySelectorAll(`${w} button`)].find((b) => b.textContent.trim() === t && !b.disabled);
            button?.click();
            return Boolean(button);
          },
          text,
          within,
        ),
      { what: `the button ${text}` },
    );

  const dialogTitle = () => page(() => document.querySelector('[role="dialog"] h2')?.textContent ?? null);
  /** Escapes out of whatever dialogs are open and waits until none is. */
  const closeDialogs = async () => {
    for (let i = 0; i < 3 && (await dialogTitle()) !== null; i++) await session().browser.keys("Escape");
    await waitFor(async () => (await dialogTitle()) === null, { what: "no dialog open" });
  };

  const stem = prefix ? `e2e-${prefix}-` : "e2e-";
  const shoot = async (name) => {
    const main = await mainWindow();
    for (const theme of ["light", "dark"]) {
      await page((t) => document.documentElement.setAttribute("data-theme", t), theme);
      await frames();
      await run("import", ["-window", main.id, join(shots, `${stem}${name}-${theme}.png`)]);
    }
    await page(() => document.documentElement.removeAttribute("data-theme"));
  };

  // The text size last set by `resize`: window pixels are page pixels times it.
  let scaleNow = 1;
  const textScale = () => scaleNow;
  /** Sizes the main window and sets the text size, then waits for the page to see both. */
  const resize = async ([width, height], scale) => {
    const main = await mainWindow();
    await run("xdotool", ["windowsize", main.id, String(width), String(height)]);
    await page((s) => localStorage.setItem("ombrelin.textScale", String(s)), scale);
    scaleNow = scale;
    await refreshWorkspace();
    await waitFor(
      () => page((w, h, s) => Math.abs(window.innerWidth * s - w) <= 2 && Math.abs(window.innerHeight * s - h) <= 2, width, height, scale),
      { what: `the page at ${width}x${height} and ${scale * 100} %` },
    );
  };

  return { page, $, invokeOk, setUpGymAsOwner, workspace, refreshWorkspace, signInAs, mainWindow, frames, fontsReady, press, dialogTitle, closeDialogs, shoot, resize, textScale };
}

export const SMALLEST = [960, 640];
export const LARGEST_TEXT = 1.3;

/**
 * Screenshots of what the page shows now, light and dark, at the smallest
 * window with the largest text and at 1280 × 820 with 100 % text. The second
 * size is taken without a reload (the web view's zoom set directly), so an
 * open dialog, a toast or a refusal is still there; then the smallest again.
 */
export function shootersAt({ page, mainWindow, shoot }) {
  const sizeTo = (size, zoom) => sizeWindowTo({ page, mainWindow }, size, zoom);
  /** `atLarger`, when given, checks what the page shows at 1280 × 820. */
  return async (name, atLarger) => {
    await shoot(name);
    await sizeTo([1280, 820], 1);
    await atLarger?.();
    await shoot(`${name}-1280`);
    await sizeTo(SMALLEST, LARGEST_TEXT);
  };
}

/**
 * Waits for the refusal reading `text` to stand in view inside `area` (and
 * the window), beside the focused field (in its field box), which is marked
 * and whose label is in view too; answers where it stands then, or when the
 * wait ran out, for the failure.
 */
export async function refusalBeside(page, text, area) {
  let last = null;
  await waitFor(
    async () => {
      last = await page(
        (t, a) => {
          const alert = [...document.querySelectorAll(`${a} [role="alert"]`)].find((x) => x.textContent === t);
          if (!alert) return null;
          const body = document.querySelector(a).getBoundingClientRect();
          const shown = (box) => box.top >= Math.max(0, body.top) - 0.5 && box.bottom <= Math.min(window.innerHeight, body.bottom) + 0.5;
          const field = document.activeElement;
          const label = field.closest(".field")?.querySelector(".field-label");
          return {
            inView: shown(alert.getBoundingClientRect()),
            focused: field.getAttribute("type") ?? field.type,
            invalid: field.getAttribute("aria-invalid"),
            beside: alert.closest(".field") === field.closest(".field"),
            labelInView: label ? shown(label.getBoundingClientRect()) : false,
          };
        },
        text,
        area,
      );
      return last?.inView && last.beside && last.invalid === "true" && last.labelInView;
    },
    { what: `the refusal ${text}`, timeout: 8000 },
  ).catch(() => {});
  return last;
}

