// Real key events: xdotool makes the X server send them to the focused
// window, as a keyboard would, so the web view sees what the desktop's
// toolkit makes of them (Shift+Tab arriving as ISO_Left_Tab, for one).

import { execFile } from "node:child_process";
import { promisify } from "node:util";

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
