// The headless driver on a test's data folder: the way large data goes into
// a gym. One process answers a request a line, in order, so a thousand
// check-ins are one stream of lines with no script time limit to race,
// however loaded the machine. It takes the data folder's lock: the desktop
// program opens the folder only once the driver has ended, and the other
// way round.

import { spawn } from "node:child_process";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { BUILD_DIR, freePort, gymSetup, OWNER } from "./harness.js";

export const DRIVER = join(BUILD_DIR, "ombrelinctl");

/**
 * Starts the driver on `home`'s data folder. `ok(command, args)` answers one
 * result; `all([[command, args], ...])` sends them together and answers the
 * results in order. A refused request fails the call with the command's
 * error. `close()` ends the driver and waits until the folder is free.
 */
export function openDriver(home) {
  const child = spawn(DRIVER, ["--data-dir", home.dataDir], { env: home.env, stdio: ["pipe", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  // Answers come in the order of the requests; event lines go by.
  const waiting = [];
  createInterface({ input: child.stdout }).on("line", (line) => {
    if (line.startsWith('{"ok"') || line.startsWith('{"err"')) waiting.shift()?.(JSON.parse(line));
  });
  // "close" comes once its output is read to the end as well.
  const exited = new Promise((done) => {
    child.on("close", (code, signal) => done({ code, signal }));
    child.on("error", (failure) => done({ code: null, signal: failure.message }));
  });
  const ended = exited.then(({ code, signal }) => {
    throw new Error(`ombrelinctl ended (${code ?? signal}) with requests unanswered: ${stderr}`);
  });
  ended.catch(() => {});

  const all = async (requests) => {
    const answers = requests.map(() => new Promise((done) => waiting.push(done)));
    child.stdin.write(requests.map(([cmd, args = {}]) => `${JSON.stringify({ cmd, args })}\n`).join(""));
    const results = await Promise.race([Promise.all(answers), ended]);
    return results.map((answer, i) => {
      if ("err" in answer) throw new Error(`${requests[i][0]}: ${answer.err}`);
      return answer.ok;
    });
  };

  return {
    all,
    ok: async (command, args) => (await all([[command, args]]))[0],
    async close() {
      child.stdin.end();
      const { code, signal } = await exited;
      if (code !== 0) throw new Error(`ombrelinctl ended (${code ?? signal}): ${stderr}`);
    },
  };
}

/** The driver on a gym set up as the end-to-end gyms are, its gateway on a free port, the owner signed in. */
export async function openGymDriver(home) {
  const driver = openDriver(home);
  try {
    await driver.ok("complete_setup", { input: gymSetup(await freePort()) });
    await driver.ok("local_email_login", OWNER);
  } catch (failure) {
    await driver.close().catch(() => {});
    throw failure;
  }
  return driver;
}
