// The payments screen in the real program: the front desk takes an unpaid
// plan's payment by card and gets its receipt at once, the owner voids a
// payment and the totals follow, a trainer is refused; screenshots of the
// screen and its dialogs in both themes.

import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { freshHome, openSession, OWNER, waitFor } from "../support/harness.js";
import { screen, shots } from "../support/screen.js";

const DESK = { email: "desk@example.com", password: "Desk-pass-123" };
const TRAINER = { email: "trainer@example.com", password: "Trainer-pass-123" };

describe("payments screen", () => {
  let home;
  let session;
  let pid;
  let adaId;
  let benId;
  let monthlyId;

  const { page, $, invokeOk, setUpGymAsOwner, signInAs, shoot, mainWindow } = screen({ session: () => session, pid: () => pid, prefix: "payments" });
  const goTo = async (hash) => {
    await page((h) => (window.location.hash = h), hash);
    await waitFor(() => page(() => document.querySelector(".payments-page h1")?.textContent === "Payments"), { what: "the screen" });
  };
  const rowTexts = () =>
    page(() => [...document.querySelectorAll(".pay-table tbody tr")].map((row) => row.innerText.replace(/\s+/g, " ").trim()));
  const rowOf = async (text) => {
    const rows = await session.browser.$$(".pay-table tbody tr");
    for (const row of rows) if ((await row.getText()).includes(text)) return row;
    return null;
  };
  const total = (label) =>
    page(
      (l) =>
        [...document.querySelectorAll(".pay-total")].find((card) => card.querySelector(".pay-total-label").textContent === l)
          ?.querySelector("strong").textContent,
      label,
    );
  const money = (amount) => page((a) => new Intl.NumberFormat(undefined, { style: "currency", currency: "LKR", maximumFractionDigits: 2 }).format(a), amount);
  const dialogTitled = (title) =>
    page((t) => [...document.querySelectorAll("[role=dialog] h2")].some((h) => h.textContent === t), title);

  before(async () => {
    mkdirSync(shots, { recursive: true });
    home = freshHome();
    session = await openSession(home);
    pid = await session.pid();
    await setUpGymAsOwner();
    await invokeOk("create_user", { input: { fullName: "Dana Desk", role: "FRONT_DESK", ...DESK } });
    await invokeOk("create_user", { input: { fullName: "Theo Trainer", role: "TRAINER", ...TRAINER } });
    adaId = await invokeOk("save_member", { input: { fullName: "Ada Lovelace", phone: "0771000001" } });
    benId = await invokeOk("save_member", { input: { fullName: "Ben Carter", phone: "0771000002" } });
    monthlyId = (await invokeOk("list_packages", {})).find((pack) => pack.name === "Monthly").id;
    // Paid at once: the payment the owner voids later.
    await invokeOk("assign_package", { input: { memberId: benId, packageId: monthlyId, payNow: true, method: "CASH" } });
    await signInAs(DESK);
    await mainWindow();
  });

  after(async () => {
    await session?.close();
    home?.remove();
  });

  test("the front desk takes an unpaid plan's payment by card and its receipt opens at once", async () => {
    await invokeOk("assign_package", { input: { memberId: adaId, packageId: monthlyId, payNow: false } });
    await goTo("#/payments");
    await (await $("button=Unpaid")).click();
    await waitFor(() => page(() => window.location.hash === "#/payments?status=PENDING"), { what: "the status in the address" });
    await waitFor(async () => (await rowTexts()).length === 1 && (await rowTexts())[0].includes("Ada Lovelace"), { what: "Ada's unpaid row" });
    assert.match((await rowTexts())[0], /unpaid/);
    assert.equal(await total("Unpaid"), await money(5000));
    await shoot("unpaid");

    await (await (await rowOf("Ada Lovelace")).$("button=Take payment")).click();
    await waitFor(() => dialogTitled("Take payment"), { what: "the take-payment dialog" });
    assert.equal(await page(() => document.activeElement?.tagName), "SELECT");
    await (await $(".pay-form select")).selectByAttribute("value", "CARD");
    await (await $(".pay-form input")).setValue("VISA-4242");
    await shoot("take-payment");
    await (await $(`button=Confirm ${await money(5000)}`)).click();

    await waitFor(() => dialogTitled("Receipt R-000002"), { what: "the receipt dialog" });
    await shoot("receipt");
    const rows = await invokeOk("list_payments", { status: "PAID" });
    const ada = rows.find((row) => row.memberId === adaId);
    assert.deepEqual([ada.method, ada.reference, ada.receiptNo], ["CARD", "VISA-4242", "R-000002"]);
    await session.browser.keys("Escape");
    await waitFor(async () => (await rowTexts()).length === 0, { what: "the paid row to leave the unpaid list" });
  });

  test("the owner voids a payment with a reason and the totals follow", async () => {
    await signInAs(OWNER);
    await goTo("#/payments");
    await waitFor(async () => (await total("Collected")) === (await money(10000)), { what: "both payments collected" });
    await (await (await rowOf("Ben Carter")).$("button=Void")).click();
    await waitFor(() => dialogTitled("Void payment"), { what: "the void dialog" });
    await (await $(".pay-form input")).setValue("Sold twice by mistake");
    await shoot("void");
    await (await $("button=Void payment")).click();
    await waitFor(async () => (await total("Collected")) === (await money(5000)), { what: "the collected total to drop" });
    assert.equal(await total("Cash"), await money(0));
    assert.equal(await total("Card / bank"), await money(5000));
    const ben = (await rowTexts()).find((text) => text.includes("Ben Carter"));
    assert.match(ben, /Sold twice by mistake/);
    assert.match(ben, / void /);
    await shoot("page");

    await (await $("button=Verify receipt")).click();
    await waitFor(() => dialogTitled("Verify a receipt"), { what: "the verify dialog" });
    await shoot("verify");
    // The verify dialog hands over to the receipt it found.
    await (await $('input[aria-label="Receipt QR or number"]')).setValue("R-000002");
    await session.browser.keys("Enter");
    await (await $("button=Open receipt")).waitForClickable();
    await (await $("button=Open receipt")).click();
    await waitFor(() => dialogTitled("Receipt R-000002"), { what: "the receipt found by verification" });
    assert.equal(await dialogTitled("Verify a receipt"), false);
    await session.browser.keys("Escape");
  });

  test("a trainer who opens the screen sees the refusal and an empty table", async () => {
    await signInAs(TRAINER);
    await goTo("#/payments");
    await waitFor(() => page(() => document.querySelector(".payments-page [role=alert]")?.textContent), { what: "the refusal" });
    assert.equal(await page(() => document.querySelector(".payments-page [role=alert]").textContent), "You do not have permission to do this.");
    assert.deepEqual(await rowTexts(), []);
  });
});
