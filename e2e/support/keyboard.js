// Real key events: xdotool makes the X server send them to the focused
// window, as a keyboard would, so the web view sees what the desktop's
// toolkit makes of them (Shift+Tab arriving as ISO_Left_Tab, for one).

import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { waitFor } from "./harness.js";

const run = promisify(execFile);

/**
 * Presses keys one after the other in the window, by xdotool's names:
 * "Tab", "shift+Tab", "ISO_Left_Tab", "Return", "ctrl+5", "Page_Down".
 */
export async function pressKeys(windowId, ...keys) {
  await run("xdotool", ["windowactivate", "--sync", windowId]).catch(() => run("xdotool", ["windowfocus", "--sync", windowId]));
  await run("xdotool", ["key", "--clearmodifiers", "--delay", "80", ...keys]);
}

/** Types text into the focused field of the window, a key every `delay` milliseconds. */
export async function typeText(windowId, text, delay = 40) {
  await run("xdotool", ["windowactivate", "--sync", windowId]).catch(() => run("xdotool", ["windowfocus", "--sync", windowId]));
  await run("xdotool", ["type", "--clearmodifiers", "--delay", String(delay), text]);
}

/** What holds the focus in `page` (a screen's page): its name, tag, type and the dialog it is in (null outside any). */
export const focusedIn = (page) =>
  page(() => {
    const active = document.activeElement;
    const dialog = active?.closest('[role="dialog"]');
    const titleOf = (box) =>
      box.getAttribute("aria-label") ?? document.getElementById(box.getAttribute("aria-labelledby"))?.textContent ?? "";
    return {
      name: (active?.getAttribute("aria-label") ?? active?.textContent ?? "").trim().replace(/\s+/g, " ").slice(0, 60),
      tag: active?.tagName.toLowerCase() ?? null,
      type: active?.getAttribute("type") ?? null,
      dialog: dialog ? titleOf(dialog) : null,
    };
  });

/** Waits for the focus to satisfy `check`; the failure says where it is. */
export async function focusIs(page, what, check, timeout = 8000) {
  let last = null;
  try {
    await waitFor(async () => check((last = await focusedIn(page))), { what, timeout });
  } catch (failure) {
    throw new Error(`${failure.message}; the focus is on ${JSON.stringify(last)}`);
  }
  return last;
}
