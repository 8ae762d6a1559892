// Printing in end-to-end tests. Started with --automation, the program prints
// every window.print() of its pages straight to the PDF file named by
// OMBRELIN_AUTOMATION_PRINT_PATH (freshHome() sets it for every test) instead
// of showing the print dialog, and moves the file into place only once it is
// whole. The paper is the one the print layer chose, so pdfinfo shows it.

import { execFile } from "node:child_process";
import { existsSync, renameSync, rmSync } from "node:fs";
import { promisify } from "node:util";
import { waitFor } from "./harness.js";

const run = promisify(execFile);

/**
 * Prints the session's page to the PDF file `target` and answers its path.
 * `print` starts the print (default: window.print() in the page; pass a click
 * on a print button to go the way a user would).
 */
export async function printToPdf(session, target, print = () => session.browser.execute(() => window.print())) {
  const printout = session.home.env.OMBRELIN_AUTOMATION_PRINT_PATH;
  rmSync(printout, { force: true });
  rmSync(target, { force: true });
  await print();
  await waitFor(() => existsSync(printout), { timeout: 30000, what: "the printout" });
  renameSync(printout, target);
  return target;
}

/** What pdfinfo says of a PDF: {pages, width, height} (points, first page). */
export async function pdfInfo(path) {
  const { stdout } = await run("pdfinfo", [path]);
  const size = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(stdout);
  return {
    pages: Number(/Pages:\s+(\d+)/.exec(stdout)?.[1]),
    width: Number(size?.[1]),
    height: Number(size?.[2]),
  };
}

/** Renders the PDF's first page to `pngPath` (a .png file) at `dpi`. */
export async function pdfToPng(path, pngPath, dpi = 150) {
  await run("pdftoppm", ["-png", "-r", String(dpi), "-f", "1", "-l", "1", "-singlefile", path, pngPath.replace(/\.png$/, "")]);
  return pngPath;
}

/** The texts of every QR code zbarimg finds in an image. */
export async function qrTexts(imagePath) {
  try {
    const { stdout } = await run("zbarimg", ["--quiet", "--raw", "-Sdisable", "-Sqrcode.enable", imagePath]);
    return stdout.split("\n").filter(Boolean);
  } catch {
    return []; // zbarimg exits non-zero when it finds nothing
  }
}
