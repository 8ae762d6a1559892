// Printed receipts and their verification in the real program: an A4 and a
// roll receipt printed to PDF through the print layer (paper size, the QR
// code read back from the rendered page), the verification dialog with a
// typed QR text and an altered one, and the camera reader on WebKit's mock
// camera, in the verification dialog and in the attendance card check-in.
// Screenshots of the dialogs in both themes go to the build folder.
// The receipt and verification dialogs are opened from the payments screen.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { freshHome, openSession, staysTrue, waitFor } from "../support/harness.js";
import { screen, shots } from "../support/screen.js";
import { pdfInfo, pdfToPng, printToPdf, qrTexts } from "../support/print.js";

const run = promisify(execFile);
describe("printed receipts and verification", () => {
  let home;
  let session;
  let pid;
  let receipt;

  const { page, $, invokeOk, setUpGymAsOwner, shoot, mainWindow, refreshWorkspace } = screen({ session: () => session, pid: () => pid, prefix: "receipts" });
  const dialogTitle = () => page(() => document.querySelector('[role="dialog"] h2')?.textContent ?? null);
  // No dialog left open by an earlier case.
  const closeDialogs = async () => {
    for (let i = 0; i < 3 && (await dialogTitle()) !== null; i++) await session.browser.keys("Escape");
  };
  const openReceipt = async () => {
    await closeDialogs();
    await page(() => (window.location.hash = "#/payments"));
    const button = await waitFor(async () => {
      const found = await $("button=Receipt");
      return (await found.isExisting()) ? found : null;
    }, { what: "the receipt button" });
    await button.click();
    await waitFor(async () => (await dialogTitle()) === `Receipt ${receipt.receiptNo}`, { what: "the receipt dialog" });
    // The QR image is made asynchronously.
    await waitFor(() => page(() => document.querySelector('.print-area img[alt^="Verification code"]') !== null), {
      what: "the QR code",
    });
  };
  const closeDialog = async () => {
    await session.browser.keys("Escape");
    await waitFor(async () => (await dialogTitle()) === null, { what: "the dialog to close" });
  };
  const printReceipt = async (name) => {
    const pdf = await printToPdf(session, join(shots, `e2e-receipt-${name}.pdf`), async () =>
      (await $("button=Print receipt")).click(),
    );
    const png = await pdfToPng(pdf, join(shots, `e2e-receipt-${name}.png`));
    return { info: await pdfInfo(pdf), codes: await qrTexts(png) };
  };

  before(async () => {
    mkdirSync(shots, { recursive: true });
    home = freshHome();
    session = await openSession(home);
    pid = await session.pid();
    await setUpGymAsOwner();
    const design = await invokeOk("get_receipt_design", {});
    await invokeOk("save_receipt_design", {
      design: {
        ...design,
        business: { ...design.business, address: "12 Lake Road, Colombo", email: "desk@irontemple.lk", registration: "PV-4411" },
        thermal: { ...design.thermal, showQr: true },
      },
    });
    const memberId = await invokeOk("save_member", {
      input: { fullName: "Ada Lovelace", phone: "+94770000001", email: "ada@example.com" },
    });
    const [monthly] = await invokeOk("list_packages", {});
    const sale = await invokeOk("assign_package", {
      input: { memberId, packageId: monthly.id, payNow: true, method: "CASH", reference: "TX-77" },
    });
    ({ receipt } = await invokeOk("get_receipt", { paymentId: sale.paymentId }));
    await refreshWorkspace();
    await mainWindow();
  });

  after(async () => {
    await session?.close();
    home?.remove();
  });

  test("an A4 receipt prints on one A4 sheet whose QR code reads back as the receipt's verification text", async () => {
    await openReceipt();
    assert.equal(await page(() => document.querySelector("style[data-print-page]")?.textContent), "@page { size: A4; margin: 0; }");
    await shoot("a4");
    const { info, codes } = await printReceipt("a4");
    assert.equal(info.pages, 1);
    // 595.28 × 841.89 pt; the engine writes the page box in whole points.
    assert.ok(Math.abs(info.width - 595.28) < 0.5 && Math.abs(info.height - 841.89) < 0.5, JSON.stringify(info));
    assert.ok(receipt.verification.startsWith(`MRR1:${receipt.receiptNo}:`));
    assert.deepEqual(codes, [receipt.verification]);
    await closeDialog();
    assert.equal(await page(() => document.querySelectorAll("style[data-print-page]").length), 0);
  });

  test("a roll receipt prints on 80 mm paper as long as the receipt, its QR code readable", async () => {
    await openReceipt();
    await (await $("button=80 mm roll")).click();
    await waitFor(() => page(() => document.querySelector("style[data-print-page]")?.textContent === "@page { size: 80mm auto; margin: 0; }"), {
      what: "the roll's page rule",
    });
    await waitFor(() => page(() => document.querySelector('.receipt-roll img[alt^="Verification code"]') !== null), {
      what: "the roll's QR code",
    });
    await shoot("roll");
    const { info, codes } = await printReceipt("roll");
    assert.equal(info.pages, 1);
    // 80 mm are 226.77 pt, written in whole points.
    assert.ok(Math.abs(info.width - 226.77) < 0.5, JSON.stringify(info));
    // Long enough for the receipt, not a whole sheet.
    assert.ok(info.height > 300 && info.height < 700, JSON.stringify(info));
    assert.deepEqual(codes, [receipt.verification]);
    await closeDialog();
  });

  test("a typed QR text is genuine; one altered character is not", async () => {
    await closeDialogs();
    await page(() => (window.location.hash = "#/payments"));
    await (await $("button=Verify receipt")).click();
    const field = await $('input[aria-label="Receipt QR or number"]');
    await waitFor(() => page(() => document.activeElement?.getAttribute("aria-label") === "Receipt QR or number"), {
      what: "the focus in the field",
    });
    const resultTitle = () => page(() => document.querySelector('[role="status"] .verify-title')?.textContent ?? null);
    await field.addValue(receipt.verification);
    await session.browser.keys("Enter");
    await waitFor(async () => (await resultTitle()) === "Genuine receipt", { what: "the genuine outcome" });
    assert.equal(await field.getValue(), "");
    await shoot("verify");

    const last = receipt.verification.at(-1);
    const altered = receipt.verification.slice(0, -1) + (last === "A" ? "B" : "A");
    await field.addValue(altered);
    await session.browser.keys("Enter");
    await waitFor(async () => (await resultTitle()) === "Does not match our records", { what: "the tampered outcome" });
  });

  test("the camera view opens on the mock camera and closes without an error", async () => {
    const noAlert = () => page(() => document.querySelector('[role="dialog"] [role="alert"]') === null);
    if ((await dialogTitle()) !== "Verify a receipt") {
      await closeDialogs();
      await page(() => (window.location.hash = "#/payments"));
      await (await $("button=Verify receipt")).click();
    }
    await (await $("button=Camera")).click();
    await waitFor(
      () =>
        page(() => {
          const video = document.querySelector("video.verify-video");
          return Boolean(video?.srcObject?.getVideoTracks().some((track) => track.readyState === "live")) && video.readyState >= 2;
        }),
      { what: "the camera picture", timeout: 20000 },
    );
    await staysTrue(noAlert, 1500, { what: "no camera error" });
    await shoot("camera");
    await (await $("button=Stop")).click();
    await waitFor(() => page(() => document.querySelector("video") === null), { what: "the camera view to close" });
    assert.ok(await noAlert());
    assert.equal(await (await $("button=Camera")).getAttribute("aria-pressed"), "false");
  });

  test("the attendance screen's card check-in opens the same camera and stops it", async () => {
    await closeDialogs();
    await page(() => (window.location.hash = "#/attendance"));
    const toggle = await waitFor(async () => {
      const found = await $("button=Use camera");
      return (await found.isExisting()) ? found : null;
    }, { what: "the camera button" });
    await toggle.click();
    await waitFor(
      () =>
        page(() => {
          const video = document.querySelector("video.att-camera");
          return Boolean(video?.srcObject?.getVideoTracks().some((track) => track.readyState === "live"));
        }),
      { what: "the camera picture", timeout: 20000 },
    );
    const noAlert = () => page(() => document.querySelector(".att-form [role='alert']") === null);
    await staysTrue(noAlert, 1000, { what: "no camera error" });
    await (await $("button=Stop camera")).click();
    await waitFor(() => page(() => document.querySelector("video") === null), { what: "the camera to stop" });
  });

  test("a printout without a paper of its own goes on the default sheet at true size", async () => {
    await closeDialogs();
    // A 100 mm square with a 1 mm frame, like a card or payslip: content that
    // does not fill the sheet's width.
    await page(() => {
      const area = document.createElement("div");
      area.className = "print-area";
      area.id = "e2e-square";
      area.innerHTML = '<div style="width:100mm;height:100mm;border:1mm solid #000"></div>';
      document.body.appendChild(area);
    });
    try {
      const pdf = await printToPdf(session, join(shots, "e2e-print-default.pdf"));
      const info = await pdfInfo(pdf);
      assert.equal(info.pages, 1);
      const png = await pdfToPng(pdf, join(shots, "e2e-print-default.png"), 96);
      // The inked box at 96 dpi: 102 mm are 385.5 px; the margin about 10 mm (37.8 px).
      const { stdout } = await run("convert", [png, "-threshold", "50%", "-trim", "-format", "%w %h %X %Y", "info:"]);
      const [width, height, left, top] = stdout.trim().split(" ").map((n) => Math.abs(Number(n)));
      assert.ok(Math.abs(width - 385.5) <= 3 && Math.abs(height - 385.5) <= 3, stdout);
      assert.ok(left >= 33 && left <= 40 && top >= 33 && top <= 40, stdout);
    } finally {
      await page(() => document.getElementById("e2e-square")?.remove());
    }
  });
});
