// The staff screen, the account section and the receipt designer in the
// real program: the owner adds, changes, suspends and reactivates a staff
// member; a front-desk user changes their own password; the owner saves a
// receipt design with a logo and a new accent, which the receipts then
// carry; screenshots in both themes.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { freePort, freshHome, gymSetup, isMain, isSplash, openSession, OWNER, visibleWindows, waitFor } from "../support/harness.js";
import { screen, shots } from "../support/screen.js";

const run = promisify(execFile);

describe("staff and account security", () => {
  let home;
  let session;
  let pid;
  let logoFile;

  // Screenshots of the main window, not of a tooltip's.
  const { page, $, invokeOk, workspace, signInAs, shoot, refreshWorkspace } = screen({ session: () => session, pid: () => pid, prefix: "staff", isMainWindow: isMain });
  const field = (label, scope = "") =>
    $(`${scope}//label[span[@class="field-label" and normalize-space()="${label}"]]//*[self::input or self::select]`);
  const button = (name, scope = "") => $(`${scope}//button[normalize-space()="${name}"]`);
  const dialog = (title) => `//div[@role="dialog"][.//h2[normalize-space()="${title}"]]`;
  const rowOf = (name) => `//tr[td[1]/strong[normalize-space()="${name}"]]`;
  const cellTexts = (name) =>
    page((n) => {
      const row = [...document.querySelectorAll(".staff-table tbody tr")].find((tr) => tr.querySelector("strong")?.textContent === n);
      return row ? [...row.cells].map((cell) => cell.textContent) : null;
    }, name);
  const staffRow = async (email) => (await invokeOk("list_users")).find((user) => user.email === email);
  const heading = () => page(() => document.querySelector("h1")?.textContent ?? null);
  const signInScreen = () => waitFor(async () => (await heading()) === "Welcome back.", { what: "the sign-in screen" });

  const go = async (hash, ready) => {
    await page((h) => (window.location.hash = h), hash);
    await waitFor(() => page(ready), { what: hash });
  };

  // The sign-in screen may still be drawn anew just after it shows: type
  // again until the field holds the text.
  const fill = (label, text) =>
    waitFor(
      async () => {
        try {
          const input = await field(label);
          await input.setValue(text);
          return (await input.getValue()) === text;
        } catch {
          return false;
        }
      },
      { what: `${label} filled in` },
    );

  /**
   * The sign-in screen as a person uses it, sent with Enter: the toasts of
   * the last changes may still lie over the button.
   */
  const signInByHand = async (who) => {
    await fill("Email address", who.email);
    await fill("Password", who.password);
    await session.browser.keys("Enter");
  };

  const alertText = () => page(() => document.querySelector('[role="alert"]')?.textContent ?? "");

  before(async () => {
    mkdirSync(shots, { recursive: true });
    logoFile = join(shots, "e2e-receipt-logo.png");
    await run("convert", ["-size", "900x300", "gradient:#0f6b66-#f0701f", logoFile]);
    home = freshHome();
    session = await openSession(home);
    pid = await session.pid();
    await invokeOk("complete_setup", { input: gymSetup(await freePort()) });
    await refreshWorkspace();
    await waitFor(async () => (await visibleWindows(pid)).some((w) => !isSplash(w)), { what: "the main window" });
  });

  after(async () => {
    await session?.close();
    home?.remove();
  });

  test("the owner adds a trainer, makes them front desk, suspends and reactivates them", async () => {
    await signInAs(OWNER);
    const tara = { email: "tara@iron.example", password: "tara-pass-1" };
    await go("#/staff", () => document.querySelector(".staff-table tbody tr") !== null);

    await (await button("+ Add staff member")).click();
    const add = dialog("Add staff member");
    await waitFor(() => page(() => document.activeElement?.closest(".field")?.textContent.startsWith("Full name")), {
      what: "the focus in Full name",
    });
    await (await field("Full name", add)).setValue("Tara Trainer");
    await (await field("Email address", add)).setValue("Tara@Iron.Example");
    assert.equal(await (await field("Email address", add)).getValue(), tara.email);
    await (await field("Password", add)).setValue(tara.password);
    await (await field("Role", add)).selectByVisibleText("Trainer");
    await shoot("add-dialog");
    await (await button("Add", add)).click();
    await waitFor(async () => (await cellTexts("Tara Trainer")) !== null, { what: "the new row" });
    assert.deepEqual((await cellTexts("Tara Trainer")).slice(1, 6), [tara.email, "Trainer", "—", "active", "—"]);
    assert.deepEqual((await cellTexts("Olu Owner")).slice(0, 3), ["Olu Owner (you)", OWNER.email, "Owner"]);
    const created = await staffRow(tara.email);
    assert.equal(created.role, "TRAINER");
    assert.match(created.username, /^[0-9a-f-]{36}$/);

    await (await button("Manage", rowOf("Tara Trainer"))).click();
    const manage = dialog("Tara Trainer");
    await (await field("Role", manage)).selectByVisibleText("Front desk");
    await shoot("manage-dialog");
    await (await button("Save", manage)).click();
    await waitFor(async () => (await cellTexts("Tara Trainer"))?.[2] === "Front desk", { what: "the new role" });
    assert.equal((await staffRow(tara.email)).role, "FRONT_DESK");

    await (await button("Manage", rowOf("Tara Trainer"))).click();
    await (await button("Suspend access", manage)).click();
    await waitFor(async () => (await cellTexts("Tara Trainer"))?.[4] === "suspended", { what: "the suspension" });
    await shoot("list");

    await (await $('button[aria-label="Lock"]')).click();
    await signInScreen();
    await signInByHand(tara);
    await waitFor(async () => (await alertText()) === "This account is suspended.", { what: "the refusal" });

    await signInByHand(OWNER);
    await workspace();
    await go("#/staff", () => document.querySelector(".staff-table tbody tr") !== null);
    await (await button("Manage", rowOf("Tara Trainer"))).click();
    await (await button("Reactivate", manage)).click();
    await waitFor(async () => (await cellTexts("Tara Trainer"))?.[4] === "active", { what: "the reactivation" });
    await invokeOk("logout");
    assert.equal(await invokeOk("local_email_login", tara), true);
  });

  test("the Fingerprint action opens the fingerprint dialog for that staff member", async () => {
    await signInAs(OWNER);
    await go("#/staff", () => document.querySelector(".staff-table tbody tr") !== null);
    await (await button("Fingerprint", rowOf("Olu Owner"))).click();
    await waitFor(async () => (await $(dialog("Fingerprint · Olu Owner"))).isExisting(), { what: "the fingerprint dialog" });
    await (await button("Close", dialog("Fingerprint · Olu Owner"))).click();
    await waitFor(() => page(() => document.querySelector('[role="dialog"]') === null), { what: "the dialog to close" });
  });

  test("a front-desk user changes their own password and signs in with it after Lock", async () => {
    await signInAs(OWNER);
    const fern = { email: "fern@iron.example", password: "first-pass" };
    await invokeOk("create_user", { input: { fullName: "Fern Desk", email: fern.email, role: "FRONT_DESK", password: fern.password } });
    await signInAs(fern);

    await go("#/settings/security", () => document.querySelector(".account-security") !== null);
    assert.equal(
      await page(() => document.querySelector(".account-security .section-header-text").textContent),
      "Signed in as Fern Desk (Front desk). Change the password you use on this PC.",
    );
    const password = await field("New password");
    await password.setValue("second-pass");
    await shoot("security");
    await (await button("Update sign-in")).click();
    await waitFor(() => page(() => document.body.innerText.includes("Your sign-in details were updated.")), {
      what: "the confirmation",
    });
    assert.equal(await password.getValue(), "");

    await (await $('button[aria-label="Lock"]')).click();
    await signInScreen();
    await signInByHand(fern);
    await waitFor(async () => (await alertText()) === "Incorrect email or password.", { what: "the old password refused" });
    await signInByHand({ ...fern, password: "second-pass" });
    await workspace();
    assert.equal((await invokeOk("app_status")).user.fullName, "Fern Desk");
  });

  test("the owner saves a receipt design with a logo and a new accent; a receipt from the payments screen shows them", async () => {
    await signInAs(OWNER);
    await go("#/settings/receipts", () => document.querySelector(".designer-form") !== null);
    assert.equal(await (await field("Business name")).getValue(), "Iron Temple Fitness");
    assert.equal(await (await button("Save design")).isEnabled(), false);

    await (await $('.logo-picker input[type="file"]')).addValue(logoFile);
    await waitFor(() => page(() => document.querySelector(".logo-picker img")?.src.startsWith("data:image/png;base64,")), {
      what: "the prepared logo",
    });
    await (await $('//label[contains(@class, "designer-swatch")][normalize-space()="Plum"]')).click();
    // Away from the swatch, so its tooltip is not in the screenshots.
    await (await $("h1")).moveTo();
    await waitFor(
      () => page(() => getComputedStyle(document.querySelector(".designer-preview .rcpt-a4-spine")).backgroundColor),
      { what: "the preview's spine" },
    );
    assert.equal(
      await page(() => getComputedStyle(document.querySelector(".designer-preview .rcpt-a4-spine")).backgroundColor),
      "rgb(90, 45, 107)",
    );
    await shoot("designer-a4");
    await (await $('//button[@role="tab"][strong[normalize-space()="80 mm roll"]]')).click();
    await waitFor(() => page(() => document.querySelector('.designer-preview [aria-label="Receipt R-000128"]') !== null), {
      what: "the roll preview",
    });
    await shoot("designer-roll");

    await (await button("Save design")).click();
    await waitFor(() => page(() => document.body.innerText.includes("Receipt design saved.")), { what: "the save" });
    const stored = await invokeOk("get_receipt_design");
    assert.equal(stored.accent, "plum");
    assert.match(stored.logo, /^data:image\/png;base64,/);
    const size = await session.browser.executeAsync((src, done) => {
      const image = new Image();
      image.onload = () => done([image.naturalWidth, image.naturalHeight]);
      image.onerror = () => done(null);
      image.src = src;
    }, stored.logo);
    assert.deepEqual(size, [640, 213]);

    const memberId = await invokeOk("save_member", { input: { fullName: "Rhea Receipt" } });
    const monthly = (await invokeOk("list_packages")).find((p) => p.name === "Monthly");
    const sale = await invokeOk("assign_package", { input: { memberId, packageId: monthly.id, payNow: true, method: "CASH" } });
    await go("#/payments", () => document.querySelector(".pay-table tbody tr") !== null);
    await (await $(`//tr[contains(., "Rhea Receipt")]//button[normalize-space()="Receipt"]`)).click();
    const receipt = `.modal [aria-label="Payment receipt ${sale.receiptNo}"]`;
    await waitFor(() => page((r) => document.querySelector(r) !== null, receipt), { what: "the receipt in its dialog" });
    assert.equal(await page((r) => document.querySelector(`${r} .rcpt-a4-logo`)?.getAttribute("src"), receipt), stored.logo);
    assert.equal(
      await page((r) => getComputedStyle(document.querySelector(`${r} .rcpt-a4-spine`)).backgroundColor, receipt),
      "rgb(90, 45, 107)",
    );
    await shoot("receipt-dialog");
    await session.browser.keys("Escape");
  });
});
