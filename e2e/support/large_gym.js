// The large gym of bench/ (20,000 members, 15,000 fingerprint links,
// 2,000,000 check-ins), copied into a fresh data folder for the real program.
// Build it once a day with any large-gym program, for example
//     build/large_gym_plans list_members >/dev/null
// OMBRELIN_LARGE_GYM may name the database file; otherwise the newest one in
// $TMPDIR/ombrelin-large-gym/ is used. A copy takes about 1 GB in the
// temporary folder; it goes with the home's folders.

import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { freePort, freshHome, gymSetup, openSession, OWNER, PROGRAM, refreshToShownWorkspace } from "./harness.js";
import { terminal } from "./terminal.js";

export const DATABASE = "ombrelin-offline.db";

/** The large gym's database file, or null when none was built. */
export function largeGym() {
  if (process.env.OMBRELIN_LARGE_GYM) return process.env.OMBRELIN_LARGE_GYM;
  const folder = join(tmpdir(), "ombrelin-large-gym");
  const files = existsSync(folder) ? readdirSync(folder).filter((name) => name.endsWith(".db")) : [];
  files.sort((a, b) => statSync(join(folder, b)).mtimeMs - statSync(join(folder, a)).mtimeMs);
  return files.length ? join(folder, files[0]) : null;
}

/** One statement through the sqlite3 program; its output, trimmed. */
export const sql = (file, statement) => execFileSync("sqlite3", [file, statement], { encoding: "utf8", maxBuffer: 64 << 20 }).trim();

// The large gym's staff have no usable password: the owner gets the
// harness's e-mail and the password hash of a gym set up the ordinary way.
function ownerHash() {
  const folder = mkdtempSync(join(tmpdir(), "ombrelin-timing-owner-"));
  try {
    const driver = join(dirname(PROGRAM), "ombrelinctl");
    const setup = JSON.stringify({ cmd: "complete_setup", args: { input: gymSetup(38999) } });
    execFileSync(driver, ["--data-dir", folder], { input: `${setup}\n`, encoding: "utf8" });
    return sql(join(folder, DATABASE), "SELECT password_hash FROM users WHERE role = 'OWNER' LIMIT 1");
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

/**
 * Copies `gym` into the home's data folder, where the harness's owner can
 * sign in, the gateway listens on `gatewayPort` and the day's automatic copy
 * counts as made. Answers the copy's path.
 */
export function copyLargeGym(gym, home, gatewayPort) {
  mkdirSync(home.dataDir, { recursive: true });
  const copy = join(home.dataDir, DATABASE);
  copyFileSync(gym, copy);
  const hash = ownerHash().replaceAll("'", "''");
  sql(
    copy,
    `UPDATE users SET email = '${OWNER.email}', password_hash = '${hash}' WHERE role = 'OWNER';` +
      `INSERT OR REPLACE INTO app_meta(key, value) VALUES ('gateway_port', '${gatewayPort}'),` +
      `('last_auto_backup', strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime'));`,
  );
  return copy;
}

/**
 * Opens the program on a copy of `gym` with the owner signed in and the
 * workspace shown. Answers { home, session, gatewayPort, database }; close
 * the session and remove the home afterwards.
 */
export async function openLargeGym(gym) {
  const home = freshHome();
  const gatewayPort = await freePort();
  const database = copyLargeGym(gym, home, gatewayPort);
  const session = await openSession(home);
  // Typing into a slow page could take minutes; the figure is the point.
  await session.browser.setTimeout({ script: 600000 });
  const signedIn = await session.invoke("local_email_login", OWNER);
  if (signedIn.ok !== true) throw new Error(`sign-in failed: ${JSON.stringify(signedIn)}`);
  await refreshToShownWorkspace(session, { timeout: 60000 });
  return { home, session, gatewayPort, database };
}

/**
 * The gym's terminal `serial`, greeting the gateway and accepted by the owner.
 * The gym's copy bound it to its address on the gym's network; here it speaks
 * from loopback, so it is accepted at that address.
 */
export async function acceptedTerminal(session, gatewayPort, serial) {
  const door = terminal(gatewayPort, serial);
  await door.handshake();
  const overview = await session.invoke("gateway_overview");
  const known = overview.ok.devices.find((device) => device.serialNumber === serial);
  if (known?.waitingIp) await session.invoke("accept_device", { id: known.id, address: known.waitingIp });
  return door;
}
