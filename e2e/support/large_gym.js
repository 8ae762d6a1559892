// A session of the real program on a copy of the large gym of bench/
// (20,000 members, 2,000,000 check-ins), for the timing scripts. Build the
// gym once a day with any large-gym program, for example
//     build/large_gym_plans list_members >/dev/null
// OMBRELIN_LARGE_GYM may name the database file; otherwise the newest one in
// $TMPDIR/ombrelin-large-gym/ is used. The session works on a copy of it
// (about 1 GB in the temporary folder), removed when it closes.

import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { freePort, freshHome, gymSetup, openSession, OWNER, PROGRAM, refreshToShownWorkspace } from "./harness.js";

export const DATABASE = "ombrelin-offline.db";

/** The large gym's database file, or null when none has been built. */
export function largeGym() {
  if (process.env.OMBRELIN_LARGE_GYM) return process.env.OMBRELIN_LARGE_GYM;
  const folder = join(tmpdir(), "ombrelin-large-gym");
  const files = existsSync(folder) ? readdirSync(folder).filter((name) => name.endsWith(".db")) : [];
  files.sort((a, b) => statSync(join(folder, b)).mtimeMs - statSync(join(folder, a)).mtimeMs);
  return files.length ? join(folder, files[0]) : null;
}

export const sql = (file, statement) => execFileSync("sqlite3", [file, statement], { encoding: "utf8" }).trim();

// The large gym's staff have no usable password: the owner gets the harness's
// e-mail and the password hash of a gym set up the ordinary way.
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
 * Opens the program on a copy of `gym` with the owner signed in and the
 * workspace shown. Answers { home, session, gatewayPort, database }; close
 * the session and remove the home afterwards.
 */
export async function openLargeGym(gym) {
  const home = freshHome();
  mkdirSync(home.dataDir, { recursive: true });
  const database = join(home.dataDir, DATABASE);
  copyFileSync(gym, database);
  const gatewayPort = await freePort();
  const hash = ownerHash().replaceAll("'", "''");
  sql(
    database,
    `UPDATE users SET email = '${OWNER.email}', password_hash = '${hash}' WHERE role = 'OWNER';` +
      `INSERT OR REPLACE INTO app_meta(key, value) VALUES ('gateway_port', '${gatewayPort}'),` +
      `('last_auto_backup', strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime'));`,
  );
  const session = await openSession(home);
  // Typing into a slow page could take minutes; the figure is the point.
  await session.browser.setTimeout({ script: 600000 });
  const signedIn = await session.invoke("local_email_login", OWNER);
  if (signedIn.ok !== true) throw new Error(`sign-in failed: ${JSON.stringify(signedIn)}`);
  await refreshToShownWorkspace(session, { timeout: 60000 });
  return { home, session, gatewayPort, database };
}
