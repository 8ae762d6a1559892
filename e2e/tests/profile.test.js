// The member profile and the packages screen in the real program: a plan sold
// and paid from the profile, a desk check-in seen in the attendance tab, the
// member edited, the fingerprint dialog, the plan cancelled, the member card
// printed to PDF, and the price list kept; screenshots in both themes.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { freePort, freshHome, gymSetup, openSession, OWNER, waitFor } from "../support/harness.js";
import { screen, shots } from "../support/screen.js";
import { pdfInfo, pdfToPng, printToPdf, qrTexts } from "../support/print.js";

const run = promisify(execFile);

describe("member profile and packages", () => {
  let home;
  let session;
  let pid;
  let memberId;

  const { page, $, shoot, mainWindow, refreshWorkspace } = screen({ session: () => session, pid: () => pid, prefix: "profile" });
  // The clickable element under `css` whose text is `wanted` (a text or a pattern).
  const byText = (css, wanted) =>
    waitFor(
      async () => {
        for (const element of await session.browser.$$(css)) {
          const shown = (await element.getText()).trim();
          const matches = typeof wanted === "string" ? shown === wanted : wanted.test(shown);
          if (matches && (await element.isClickable())) return element;
        }
        return null;
      },
      { what: `${css} reading ${wanted}` },
    );
  const click = async (selector) => {
    const element = await $(selector);
    await element.waitForClickable();
    await element.click();
  };
  const press = async (css, wanted) => (await byText(css, wanted)).click();
  const text = (selector) => page((s) => document.querySelector(s)?.textContent ?? null, selector);
  const waitText = (selector, expected, what = `${selector} to read ${expected}`) =>
    waitFor(async () => (await text(selector)) === expected, { what });
  const toastSeen = (wanted) =>
    waitFor(() => page((w) => [...document.querySelectorAll(".toast-body span")].some((t) => t.textContent === w), wanted), {
      what: `the toast ${wanted}`,
    });
  const openTab = async (name) => {
    await press("[role=tab]", name);
    await waitFor(() => page((n) => document.querySelector("[role=tab][aria-selected=true]")?.textContent === n, name), {
      what: `the ${name} tab`,
    });
  };
  const dialogGone = (name) =>
    waitFor(() => page((n) => ![...document.querySelectorAll("[role=dialog] h2")].some((h) => h.textContent === n), name), {
      what: `the ${name} dialog to close`,
    });
  const dialogShown = (name) =>
    waitFor(() => page((n) => [...document.querySelectorAll("[role=dialog] h2")].some((h) => h.textContent === n), name), {
      what: `the ${name} dialog`,
    });
  const tableRows = () =>
    page(() =>
      [...document.querySelectorAll("[role=tabpanel] tbody tr, .packages-page tbody tr")].map((row) =>
        [...row.cells].map((cell) => cell.textContent),
      ),
    );
  const detail = async () => {
    const answer = await session.invoke("get_member", { id: memberId });
    assert.ok(!("err" in answer), answer.err);
    return answer.ok;
  };

  before(async () => {
    mkdirSync(shots, { recursive: true });
    home = freshHome();
    session = await openSession(home);
    pid = await session.pid();
    const setup = await session.invoke("complete_setup", { input: gymSetup(await freePort()) });
    assert.ok(!("err" in setup), setup.err);
    assert.deepEqual(await session.invoke("local_email_login", OWNER), { ok: true });
    const saved = await session.invoke("save_member", { input: { fullName: "Ada Lovelace", phone: "0771000001" } });
    assert.ok(!("err" in saved), saved.err);
    memberId = saved.ok;
    await refreshWorkspace();
    await mainWindow();
  });

  after(async () => {
    await session?.close();
    home?.remove();
  });

  test("a member opened from the list is sold a plan whose payment is taken from the profile", async () => {
    await page(() => (window.location.hash = "#/members"));
    await press(".members-table .member-name", "Ada Lovelace");
    await waitFor(async () => (await page(() => window.location.hash)) === `#/members/${memberId}`, { what: "the profile" });
    await waitText(".profile-title h1", "Ada Lovelace");
    await waitText(".profile-title .badge", "No plan");
    await shoot("plans-empty");

    await press("button", "Sell / renew plan");
    await dialogShown("Sell or renew a plan");
    await (await $(".pay-form select")).selectByVisibleText(await page(() => document.querySelectorAll(".pay-form select option")[1].textContent));
    await click('//label[contains(., "Paid now")]/input');
    await press("button", "Save as unpaid");
    await dialogGone("Sell or renew a plan");
    await waitFor(async () => (await tableRows()).length === 1, { what: "the plan row" });
    const [plan] = await tableRows();
    assert.equal(plan[0], "Monthly");
    assert.equal(plan[4], "current");
    assert.match(await text(".profile-meta"), / due$/);
    await shoot("plans");

    await openTab("Payments");
    await waitFor(async () => (await tableRows())[0]?.[1] === "pending", { what: "the pending payment" });
    await press("button", "Take payment");
    await dialogShown("Take payment");
    await press("button", /^Confirm/);
    await waitFor(() => page(() => /^Receipt R-\d{6}$/.test(document.querySelector("[role=dialog] h2")?.textContent ?? "")), {
      what: "the receipt of the payment",
    });
    await press(".modal-foot button", "Close");
    await waitFor(async () => (await tableRows())[0]?.[1] === "paid", { what: "the paid payment" });
    assert.equal((await detail()).payments[0].status, "PAID");
    assert.equal((await detail()).member.amountDue, 0);
    await shoot("payments");
  });

  test("a desk check-in shows in the attendance tab", async () => {
    await press("button", "Check in");
    await toastSeen("Ada Lovelace checked in");
    await openTab("Attendance");
    await waitFor(async () => (await tableRows()).length === 1, { what: "the visit" });
    const [visit] = await tableRows();
    assert.deepEqual(visit.slice(1), ["Manual", "Allowed"]);
    await shoot("attendance");
  });

  test("the member is edited through the edit dialog opened from the profile", async () => {
    await openTab("Profile");
    await press(".profile-card-head button", "Edit");
    await dialogShown("Edit member");
    const phone = await $('.member-form input[type="tel"]');
    assert.equal(await phone.getValue(), "0771000001");
    await phone.setValue("0779999999");
    await (await $(".member-form textarea")).setValue("Knee injury");
    await press("button", "Save member");
    await dialogGone("Edit member");
    await toastSeen("Member updated");
    await waitFor(() => page(() => [...document.querySelectorAll(".profile-terms dd")].some((d) => d.textContent === "0779999999")), {
      what: "the new phone in the profile",
    });
    const changed = await detail();
    assert.equal(changed.member.phone, "0779999999");
    assert.equal(changed.notes, "Knee injury");
    await shoot("profile");
  });

  test("Set up opens the fingerprint dialog for the member", async () => {
    await press("button", "Set up");
    await dialogShown("Fingerprint · Ada Lovelace");
    await shoot("fingerprint");
    await session.browser.keys("Escape");
    await dialogGone("Fingerprint · Ada Lovelace");
  });

  test("the plan is cancelled from the plans tab", async () => {
    await openTab("Plans");
    await press("td button", "Cancel");
    await dialogShown("Cancel plan");
    await waitFor(() => page(() => document.activeElement?.closest(".field")?.textContent.startsWith("Reason")), {
      what: "the focus in Reason",
    });
    await session.browser.keys("Moved abroad");
    await press(".modal-foot button", "Cancel plan");
    await dialogGone("Cancel plan");
    await toastSeen("Plan cancelled");
    await waitFor(async () => (await tableRows())[0]?.[4] === "cancelled", { what: "the cancelled plan" });
    assert.equal((await detail()).subscriptions[0].status, "CANCELLED");
  });

  test("the member card prints on one page at 85.6 × 54 mm inside 10 mm margins, its QR code holding the card code", async () => {
    const { cardCode } = await detail();
    assert.match(cardCode, /^MRM-[0-9A-F]{10}$/);
    await press("button", "Member card");
    await dialogShown("Member card");
    await waitFor(() => page(() => document.querySelector(".member-card-qr-box img") !== null), { what: "the QR image" });
    await shoot("card");

    const pdf = await printToPdf(session, join(shots, "e2e-profile-card.pdf"), () => press("button", "Print card"));
    assert.equal((await pdfInfo(pdf)).pages, 1);
    const dpi = 300;
    const png = await pdfToPng(pdf, join(shots, "e2e-profile-card-page.png"), dpi);
    // The card is the only thing on the white page: its box is the trimmed area.
    const { stdout } = await run("convert", [png, "-fuzz", "8%", "-trim", "-format", "%w %h %X %Y", "info:"]);
    const [width, height, left, top] = stdout.trim().split(/\s+/).map((n) => (Number(n) * 25.4) / dpi);
    const near = (value, wanted, what) => assert.ok(Math.abs(value - wanted) < 0.6, `${what} ${value.toFixed(2)} mm, not ${wanted} mm`);
    assert.deepEqual(await qrTexts(png), [cardCode]);
    near(left, 10, "left margin");
    near(top, 10, "top margin");
    near(width, 85.6, "card width");
    near(height, 54, "card height");
    await press(".modal-foot button", "Close");
    await dialogGone("Member card");
  });

  test("packages are created, edited, retired and found again under Show retired", async () => {
    await page(() => (window.location.hash = "#/packages"));
    await waitFor(async () => (await tableRows()).length === 1, { what: "the starter package" });

    await press("button", "+ New package");
    await dialogShown("New package");
    await session.browser.keys("Quarterly");
    const [price, length] = await session.browser.$$(".package-form input[type=number]");
    await price.setValue("12000");
    await length.setValue("3");
    await press(".modal-foot button", "Save");
    await dialogGone("New package");
    await toastSeen("Package saved");
    await waitFor(async () => (await tableRows()).some((row) => row[0] === "Quarterly" && row[1] === "3 months"), {
      what: "the new package",
    });
    await shoot("packages");

    const editRow = async (name) => {
      const index = (await tableRows()).findIndex((row) => row[0] === name);
      await (await session.browser.$$(".packages-page tbody tr"))[index].$("button").click();
      await dialogShown("Edit package");
    };
    await editRow("Quarterly");
    await (await $(".package-form input[type=number]")).setValue("11500");
    await shoot("package-dialog");
    await press(".modal-foot button", "Save");
    await dialogGone("Edit package");
    await waitFor(async () => (await tableRows()).some((row) => row[0] === "Quarterly" && row[2].replace(/\D/g, "").startsWith("11500")), {
      what: "the new price",
    });

    await editRow("Quarterly");
    await click(".package-form .check-label input");
    await press(".modal-foot button", "Save");
    await dialogGone("Edit package");
    await waitFor(async () => !(await tableRows()).some((row) => row[0] === "Quarterly"), { what: "the retired package to leave" });

    await click(".packages-tools .check-label input");
    await waitFor(async () => (await tableRows()).at(-1)?.[0] === "Quarterly", { what: "the retired package" });
    assert.equal((await tableRows()).at(-1)[4], "retired");
    assert.equal((await tableRows())[0][4], "offered");
  });
});
