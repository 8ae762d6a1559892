// Printouts in the real program at every text size the app offers, and names
// in Sinhala and Tamil on screen and on paper: the member card printed to PDF
// at its plastic-card size with its QR code readable, receipts and cards that
// carry the names as text in the bundled fonts, and printed text that keeps
// every letter of a ligature. PDFs and pictures go to build/.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { freshHome, openSession, waitFor } from "../support/harness.js";
import { screen, shots } from "../support/screen.js";
import { pdfInfo, pdfToPng, printToPdf, qrTexts } from "../support/print.js";

const run = promisify(execFile);

const SCALES = [0.85, 1, 1.3];
// Names no font on a stock PC may draw, each with the bundled family that must.
// The engine writes a PDF's text from the font's own character map, so a
// letter drawn as a conjunct or before its consonant cannot be read back:
// these names are spelt without such letters.
const SCRIPTS = [
  { script: "Sinhala", name: "කමලා රණවක", family: "Noto Sans Sinhala Variable" },
  { script: "Tamil", name: "கமலா ராஜா", family: "Noto Sans Tamil Variable" },
];
const LATIN = "Jeff Griffith";

/** pdftotext's words of a PDF, spaces squeezed. */
async function pdfText(pdf) {
  const { stdout } = await run("pdftotext", [pdf, "-"]);
  return stdout.replace(/\s+/g, " ");
}

describe("printouts at every text size, in every script", () => {
  let home;
  let session;
  let pid;
  const members = new Map(); // name -> {id, cardCode}

  const { page, invokeOk, setUpGymAsOwner, mainWindow, refreshWorkspace, fontsReady, press, dialogTitle, closeDialogs } = screen({
    session: () => session,
    pid: () => pid,
    prefix: "printouts",
  });

  /** Sets the text size and shows the workspace afresh at it. */
  const textSize = async (scale) => {
    await page((s) => localStorage.setItem("ombrelin.textScale", String(s)), scale);
    await refreshWorkspace();
    await waitFor(async () => Math.abs((await session.request("webview", "zoom")).ok - scale) < 0.001, {
      what: `the text size ${scale * 100} %`,
    });
  };

  const openProfile = async (name) => {
    await closeDialogs();
    await page((id) => (window.location.hash = `#/members/${id}`), members.get(name).id);
    await waitFor(() => page((n) => document.querySelector(".page-area h1")?.textContent === n, name), { what: `${name}'s profile` });
  };

  const printCard = async (name, file) => {
    await openProfile(name);
    await press("Member card");
    await waitFor(() => page(() => document.querySelector(".member-card-qr-box img") !== null), { what: "the card's QR image" });
    await fontsReady();
    const pdf = await printToPdf(session, join(shots, `e2e-printouts-${file}.pdf`), () => press("Print card", ".modal-foot"));
    await closeDialogs();
    return pdf;
  };

  const printReceipt = async (name, file) => {
    await openProfile(name);
    await press("Payments", "[role=tablist]");
    await press("Receipt", "[role=tabpanel]");
    await waitFor(async () => /^Receipt R-\d+$/.test((await dialogTitle()) ?? ""), { what: "the receipt dialog" });
    await waitFor(() => page(() => document.querySelector('.print-area img[alt^="Verification code"]') !== null), { what: "the receipt's QR" });
    await fontsReady();
    const pdf = await printToPdf(session, join(shots, `e2e-printouts-${file}.pdf`), () => press("Print receipt", ".modal-foot"));
    await closeDialogs();
    return pdf;
  };

  before(async () => {
    mkdirSync(shots, { recursive: true });
    home = freshHome();
    session = await openSession(home);
    pid = await session.pid();
    await setUpGymAsOwner();
    const [monthly] = await invokeOk("list_packages", {});
    for (const [index, name] of [LATIN, ...SCRIPTS.map(({ name }) => name)].entries()) {
      const id = await invokeOk("save_member", { input: { fullName: name, phone: `077100000${index}` } });
      await invokeOk("assign_package", { input: { memberId: id, packageId: monthly.id, payNow: true, method: "CASH" } });
      const { cardCode } = await invokeOk("get_member", { id });
      members.set(name, { id, cardCode });
    }
    await refreshWorkspace();
    await mainWindow();
  });

  after(async () => {
    await session?.close();
    home?.remove();
  });

  for (const scale of SCALES) {
    test(`at ${scale * 100} % text the card prints at 85.6 × 54 mm and its QR code reads back`, async () => {
      await textSize(scale);
      const pdf = await printCard(LATIN, `card-${scale * 100}`);
      assert.equal((await pdfInfo(pdf)).pages, 1);
      const dpi = 300;
      const png = await pdfToPng(pdf, join(shots, `e2e-printouts-card-${scale * 100}.png`), dpi);
      // The card is all that is on the white page: its box is the trimmed area.
      const { stdout } = await run("convert", [png, "-fuzz", "8%", "-trim", "-format", "%w %h", "info:"]);
      const [width, height] = stdout.trim().split(/\s+/).map((n) => (Number(n) * 25.4) / dpi);
      assert.ok(Math.abs(width - 85.6) <= 0.3, `card width ${width.toFixed(2)} mm at ${scale * 100} %`);
      assert.ok(Math.abs(height - 54) <= 0.3, `card height ${height.toFixed(2)} mm at ${scale * 100} %`);
      assert.deepEqual(await qrTexts(png), [members.get(LATIN).cardCode]);
    });
  }

  for (const { script, name, family } of SCRIPTS) {
    test(`a ${script} name draws in the bundled ${script} font on the members list and the profile`, async () => {
      await textSize(1);
      const drawn = async (selector) => {
        await waitFor(() => page((s, n) => [...document.querySelectorAll(s)].some((e) => e.textContent.trim() === n), selector, name), {
          what: `${name} in ${selector}`,
        });
        await fontsReady();
        return page(
          (s, n, f) => {
            const element = [...document.querySelectorAll(s)].find((e) => e.textContent.trim() === n);
            // The first word: spaces are the app face's own.
            const word = n.split(" ")[0];
            const text = [...element.childNodes].find((node) => node.nodeType === Node.TEXT_NODE && node.data.includes(word));
            const words = document.createRange();
            words.setStart(text, text.data.indexOf(word));
            words.setEnd(text, text.data.indexOf(word) + word.length);
            // The same text drawn in the bundled family alone: the widths
            // match only when the page drew the name with it too.
            const probe = document.createElement("span");
            const style = getComputedStyle(element);
            for (const property of ["fontSize", "fontWeight", "fontStyle", "fontStretch", "letterSpacing", "wordSpacing", "fontFeatureSettings", "fontVariantLigatures"]) {
              probe.style[property] = style[property];
            }
            probe.style.fontFamily = `"${f}"`;
            probe.style.whiteSpace = "nowrap";
            probe.style.position = "fixed";
            probe.textContent = word;
            document.body.append(probe);
            const wanted = probe.getBoundingClientRect().width;
            probe.remove();
            const faces = [...document.fonts].filter((face) => face.family.replace(/"/g, "") === f);
            return {
              width: words.getBoundingClientRect().width,
              wanted,
              loaded: faces.some((face) => face.status === "loaded"),
              covers: document.fonts.check(`16px "${f}"`, n),
            };
          },
          selector,
          name,
          family,
        );
      };
      await page(() => (window.location.hash = "#/members"));
      for (const selector of [".page-area .member-name", null]) {
        if (selector === null) await openProfile(name);
        const where = selector ?? ".page-area h1";
        const { width, wanted, loaded, covers } = await drawn(where);
        assert.ok(loaded, `the ${family} face is loaded for ${where}`);
        assert.ok(covers, `${family} covers ${name}`);
        assert.ok(Math.abs(width - wanted) < 0.5, `${name} in ${where} is ${width} px wide, in ${family} ${wanted} px`);
      }
    });

    // No system font of this PC draws the script: text in the PDF came from the bundled one.
    test(`a ${script} name prints as text on its receipt and its card`, async () => {
      await textSize(1);
      for (const [what, print] of [["receipt", printReceipt], ["card", printCard]]) {
        const pdf = await print(name, `${what}-${script.toLowerCase()}`);
        const text = await pdfText(pdf);
        assert.ok(text.includes(name), `the ${what} reads ${name}: ${text.slice(0, 300)}`);
      }
    });
  }

  test("printed text keeps the letters of ligatures: a receipt and a card read the name whole", async () => {
    await textSize(1);
    for (const [what, print] of [["receipt", printReceipt], ["card", printCard]]) {
      const pdf = await print(LATIN, `${what}-latin`);
      const text = await pdfText(pdf);
      assert.ok(text.includes(LATIN), `the ${what} reads ${LATIN}: ${text.slice(0, 300)}`);
    }
  });
});
