// The program's windows as a person sees them, frame after frame: the
// screen_frames helper (built beside the program) looks at the screen every
// few milliseconds, fast enough to see a window's first frames, which one
// screenshot tool run per look would miss.

import { spawn } from "node:child_process";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { BUILD_DIR } from "./harness.js";

export const SCREEN_FRAMES = join(BUILD_DIR, "screen_frames");

/**
 * Starts looking at the windows of the program `pid` on this process's
 * display. Each frame is {ms, windows: [{role, x, y, width, height, colours,
 * rightColours, colour}]} (screen_frames.cpp says what each means); `stop()`
 * ends the look and answers every frame seen.
 */
export function watchFrames(pid) {
  const helper = spawn(SCREEN_FRAMES, [String(pid)], { stdio: ["ignore", "pipe", "inherit"] });
  const frames = [];
  createInterface({ input: helper.stdout }).on("line", (line) => frames.push(JSON.parse(line)));
  const ended = new Promise((done) => helper.on("close", done));
  return {
    frames,
    stop: async () => {
      helper.kill();
      await ended;
      return frames;
    },
  };
}
