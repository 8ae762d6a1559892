// Payroll in the real program, as the owner runs a month end: a salary, a
// corrected day, the month's pay run with one payslip adjusted, approved,
// paid and printed; and a manager turned away from the page.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { freshHome, openSession, OWNER, waitFor } from "../support/harness.js";
import { screen, shots } from "../support/screen.js";
import { pdfInfo, printToPdf } from "../support/print.js";

const run = promisify(execFile);

const MONTH_LOCKED = "This month's pay run is already approved. Void it before changing attendance.";
const MANAGER = { email: "mia@example.com", password: "Manager-pass-123" };

// The program formats money as the PC's locale groups digits, which may be not at all.
const ungrouped = (text) => text.replace(/(\d),(\d{3})/g, "$1$2");

const pad = (n) => String(n).padStart(2, "0");
const now = new Date();
const THIS_MONTH = `${now.getFullYear()}-${pad(now.getMonth() + 1)}`;
const MONTH_TITLE = new Intl.DateTimeFormat("en-US", { month: "long", year: "numeric" }).format(now);

/** A payslip's printed text holds its run detail line: [name, cell, days, hours, base, overtime, allowance, ...]. */
function assertPayslip(text, [name, , days, hours, base, , allowance, , , net], { spacing = true } = {}) {
  // Without spacing, only the characters count (a PDF's text loses narrow spaces).
  const squeeze = (value) => (spacing ? value.replace(/\s+/g, " ") : value.replace(/\s+/g, ""));
  const flat = squeeze(text);
  const has = (part) => flat.includes(squeeze(part));
  assert.ok(has(`${name} (`), `${name}'s payslip`);
  assert.ok(has(`Days worked ${days} · ${hours}`), `${name}: days and hours`);
  assert.ok(has(`Base pay ${base}`), `${name}: base pay`);
  assert.ok(has(`Net pay ${net}`), `${name}: net pay`);
  if (allowance !== "—") assert.ok(has(`Allowance ${allowance}`), `${name}: allowance`);
  if (name === "Tara Trainer") {
    assert.ok(has("Extra bonus LKR 2500.50"), "the adjusted bonus");
    assert.ok(has("Thanks for covering the evening shift"), "the note");
  } else {
    assert.ok(has("Monthly deduction − LKR 5000.00"), "the monthly deduction");
  }
}

describe("payroll screens", () => {
  let home;
  let session;
  let pid;
  let taraId;

  const { page, $, invokeOk, setUpGymAsOwner, shoot: screenShoot, mainWindow, refreshWorkspace } = screen({ session: () => session, pid: () => pid, prefix: "payroll" });
  const areaText = () => page(() => document.querySelector(".page-area")?.innerText ?? "");
  const waitText = (text, what = text) => waitFor(async () => (await areaText()).includes(text), { what, timeout: 20000 });
  const dialogText = () => page(() => document.querySelector('[role="dialog"]')?.innerText ?? "");
  const waitDialog = (title) =>
    waitFor(() => page((t) => document.querySelector('[role="dialog"] h2')?.textContent === t, title), { what: `the dialog ${title}` });
  const waitNoDialog = () => waitFor(() => page(() => document.querySelector('[role="dialog"]') === null), { what: "the dialog to close" });
  const waitToast = (text) =>
    waitFor(() => page((t) => [...document.querySelectorAll(".toast")].some((toast) => toast.innerText.includes(t)), text), { what: `the toast ${text}` });
  /** Clicks the enabled button named `name`, inside the table row holding `rowText` when given. */
  const click = async (name, rowText = "") => {
    const clicked = await waitFor(
      () =>
        page(
          (n, r) => {
            // An open dialog covers the page: only its buttons can be reached.
            const top = document.querySelector('[role="dialog"]') ?? document;
            const scopes = r ? [...top.querySelectorAll("tr")].filter((row) => row.textContent.includes(r)).reverse() : [top];
            for (const scope of scopes) {
              const button = [...scope.querySelectorAll("button")].find(
                (b) => (b.textContent.trim() === n || b.getAttribute("aria-label") === n) && !b.disabled,
              );
              if (button) {
                button.click();
                return true;
              }
            }
            return false;
          },
          name,
          rowText,
        ),
      { what: `the button ${name}` },
    );
    assert.ok(clicked);
  };
  /** Types into the dialog's field whose label starts with `label`, as a person would. */
  const typeInto = async (label, text) => {
    const found = await page((l) => {
      document.querySelectorAll("[data-e2e-field]").forEach((element) => element.removeAttribute("data-e2e-field"));
      const field = [...document.querySelectorAll('[role="dialog"] label.field')].find((f) =>
        f.querySelector(".field-label").textContent.startsWith(l),
      );
      field?.querySelector("input")?.setAttribute("data-e2e-field", "");
      return Boolean(field);
    }, label);
    assert.ok(found, `the field ${label}`);
    const input = await $("[data-e2e-field]");
    await input.click();
    await session.browser.keys(["Control", "a"]);
    await session.browser.keys("Backspace");
    await input.addValue(text);
  };
  const go = async (hash) => {
    await page((h) => (window.location.hash = h), hash);
    await waitFor(() => page(() => document.querySelector(".page-area h1")?.textContent === "Payroll"), { what: "the payroll page" });
  };
  const shoot = async (name) => {
    // Earlier steps' toasts would cover the table.
    await page(() => document.querySelectorAll(".toast-dismiss").forEach((button) => button.click()));
    await screenShoot(name);
  };
  const signIn = async (who) => {
    await invokeOk("logout");
    assert.deepEqual(await session.invoke("local_email_login", who), { ok: true });
    await refreshWorkspace();
  };
  /** The run detail's payslip lines in their order: [[name, cells...]]. */
  const payslipLines = () =>
    page(() =>
      [...document.querySelectorAll(".payroll-slips tbody tr")].map((row) => [
        row.querySelector("strong").textContent,
        ...[...row.querySelectorAll("td")].map((cell) => cell.innerText.trim().replace(/(\d),(\d{3})/g, "$1$2")),
      ]),
    );
  const payslipCells = async () => Object.fromEntries((await payslipLines()).map(([name, ...cells]) => [name, cells]));
  /**
   * At `width` x 820 and 100 % text, each figure of the run detail (amounts,
   * days, hours) is on one line and the table fits its card, or folds.
   */
  const assertFiguresWhole = async (width) => {
    const main = await mainWindow();
    await run("xdotool", ["windowsize", main.id, String(width), "820"]);
    await page(() => localStorage.setItem("ombrelin.textScale", "1"));
    await waitFor(() => page((w) => Math.abs(window.innerWidth - w) <= 2, width), { what: `the window at ${width} px` });
    await session.browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
    const { cells, table, card } = await page(() => {
      const slips = document.querySelector(".payroll-slips");
      return {
        table: slips.getBoundingClientRect().width,
        card: slips.closest(".card").clientWidth,
        cells: [...slips.querySelectorAll("td.numeric")].map((cell) => {
          const words = document.createRange();
          words.selectNodeContents(cell);
          return { text: cell.innerText, lines: new Set([...words.getClientRects()].map((r) => Math.round(r.top))).size };
        }),
      };
    });
    assert.ok(cells.length > 0, "the run detail's figures");
    for (const { text, lines } of cells) assert.equal(lines, 1, `at ${width} px "${text}" is on ${lines} lines`);
    assert.ok(table <= card + 1, `at ${width} px the table (${table} px) fits its card (${card} px)`);
  };

  before(async () => {
    mkdirSync(shots, { recursive: true });
    home = freshHome();
    session = await openSession(home);
    pid = await session.pid();
    await setUpGymAsOwner();
    await invokeOk("create_user", { input: { fullName: "Mia Manager", email: MANAGER.email, role: "MANAGER", password: MANAGER.password } });
    await invokeOk("create_user", { input: { fullName: "Tara Trainer", email: "tara@example.com", role: "TRAINER", password: "Trainer-pass-123" } });
    const users = await invokeOk("list_users");
    taraId = users.find((user) => user.fullName === "Tara Trainer").id;
    const owner = users.find((user) => user.role === "OWNER");
    // The owner is paid a fixed monthly salary, so the run has a second payslip.
    await invokeOk("save_salary_config", {
      userId: owner.id,
      config: {
        payType: "MONTHLY", rateCents: 15000000, workingDays: 26, prorate: false, standardMinutes: 480,
        overtimeRateCents: 0, allowanceCents: 0, deductionCents: 500000,
      },
    });
    await refreshWorkspace();
    await mainWindow();
  });

  after(async () => {
    await session?.close();
    home?.remove();
  });

  // One month end, step by step: each step needs the one before it.
  test("the owner's month end", async (t) => {
    await t.test("the owner sets a staff member's salary on the Salaries tab", async () => {
      await go("#/payroll?tab=salaries");
      await waitText("No salary set — not included in pay runs");
      await click("Set salary", "Tara Trainer");
      await waitDialog("Salary · Tara Trainer");
      await typeInto("Monthly salary (LKR)", "52,000");
      await typeInto("Monthly allowance (LKR)", "1500");
      await shoot("salary-dialog");
      await click("Save salary");
      await waitToast("Salary saved for Tara Trainer.");
      await waitNoDialog();
      const tara = ungrouped(await page(() => [...document.querySelectorAll("tr")].find((row) => row.textContent.includes("Tara Trainer")).innerText));
      assert.match(tara, /LKR 52000\.00 \/ month/);
      assert.match(tara, /prorated over 26 days/);
      await shoot("salaries");
    });

    await t.test("the owner corrects a day on the Staff attendance tab; the grid counts it", async () => {
      await go("#/payroll");
      await waitText(`${MONTH_TITLE}`);
      await click("Correct a day", "Tara Trainer");
      await waitDialog("Correct a work day");
      assert.equal(await page(() => document.querySelector('[role="dialog"] select').value), taraId);
      await typeInto("Reason", "Machine offline");
      await click("Save correction");
      await waitToast("Day corrected.");
      await waitNoDialog();
      await waitText("1 staff-days");
      await page(() => [...document.querySelectorAll("tr")].find((row) => row.textContent.includes("Tara Trainer")).click());
      await waitText("corrected");
      await waitText("Machine offline");
      const [tara] = (await invokeOk("staff_attendance_month", { month: THIS_MONTH })).filter((row) => row.userId === taraId);
      assert.deepEqual([tara.daysWorked, tara.minutesWorked, tara.days[0].source], [1, 480, "CORRECTION"]);
      await shoot("attendance");
    });

    await t.test("the month's run is created, one payslip adjusted, approved and paid", async () => {
      await go("#/payroll?tab=runs");
      await waitText("No pay runs yet.");
      await click("New pay run");
      await waitDialog("New pay run");
      assert.equal(await page(() => document.querySelector('[role="dialog"] select').value), THIS_MONTH);
      await click("Create draft");
      await waitNoDialog();
      await waitText("2 staff · total");
      let cells = await payslipCells();
      assert.deepEqual((await payslipLines()).map(([name]) => name), ["Olu Owner", "Tara Trainer"]);
      // One day of 26 of a 52,000 salary, and the whole allowance.
      assert.deepEqual(cells["Tara Trainer"].slice(1, 9), ["1", "8 h", "LKR 2000.00", "—", "LKR 1500.00", "—", "—", "LKR 3500.00"]);

      await click("Adjust", "Tara Trainer");
      await waitDialog("Adjust · Tara Trainer");
      await typeInto("Extra bonus (LKR)", "2500.50");
      await typeInto("Note on payslip", "Thanks for covering the evening shift");
      await waitFor(async () => ungrouped(await dialogText()).includes("Net pay: LKR 6000.50"), { what: "the net pay preview" });
      await click("Save");
      await waitNoDialog();
      await waitFor(async () => (await payslipCells())["Tara Trainer"][8] === "LKR 6000.50", { what: "the adjusted payslip" });
      // With the draft's Adjust buttons the table is at its widest.
      for (const width of [1200, 1280, 1440]) await assertFiguresWhole(width);
      await shoot("run-draft");

      await click("Approve");
      await waitToast("Pay run approved. Payslips are now locked.");
      await click("Mark as paid");
      await waitDialog("Mark pay run as paid");
      await page(() => {
        const select = document.querySelector('[role="dialog"] select');
        select.value = "CASH";
        select.dispatchEvent(new Event("change", { bubbles: true }));
      });
      await click("Mark as paid");
      await waitToast("Pay run marked as paid.");
      await waitText("(Cash)");
      cells = await payslipCells();
      assert.equal(cells["Tara Trainer"][6], "LKR 2500.50");
      assert.ok(!(await areaText()).includes("Adjust"), "a paid run cannot be adjusted");
      const [listed] = await invokeOk("list_payroll_runs");
      assert.deepEqual([listed.status, listed.paidMethod, listed.totalNetCents], ["PAID", "CASH", 600050 + 14500000]);
      await assertFiguresWhole(1280);
      await shoot("run-paid");
    });

    await t.test("the payslips shown for printing carry the run detail's numbers, one section each", async () => {
      const lines = await payslipLines();
      await click("Print payslips");
      await waitDialog("2 payslips");
      try {
        const sheets = await page(() =>
          [...document.querySelectorAll(".payslip-sheet")].map((sheet) => sheet.innerText.replace(/(\d),(\d{3})/g, "$1$2")),
        );
        assert.equal(sheets.length, 2);
        lines.forEach((line, index) => assertPayslip(sheets[index], line));
        await shoot("print-preview");
      } finally {
        await click("Close");
        await waitNoDialog();
      }
    });

    await t.test(
      "the payslips print one per page on the default sheet with the run detail's numbers",
      async () => {
        const lines = await payslipLines();
        await click("Print payslips");
        await waitDialog("2 payslips");
        try {
          const pdf = await printToPdf(session, join(shots, "e2e-payroll-payslips.pdf"), () => click("Print"));
          const info = await pdfInfo(pdf);
          assert.equal(info.pages, 2, "one page per payslip");
          // The default sheet, not the receipts' A4 without margins nor a roll.
          assert.ok(info.height > info.width && info.width > 500, `a portrait sheet, got ${info.width} x ${info.height}`);
          for (const [index, line] of lines.entries()) {
            const { stdout } = await run("pdftotext", ["-layout", "-f", String(index + 1), "-l", String(index + 1), pdf, "-"]);
            // pdftotext drops the narrow spaces around "·" and before units.
            assertPayslip(ungrouped(stdout), line, { spacing: false });
            // Ligatures print as their letters, so the text can be searched.
            assert.ok(stdout.includes("Staff member"), `page ${index + 1} reads "Staff member"`);
          }
          await run("pdftoppm", ["-png", "-r", "60", pdf, join(shots, "e2e-payroll-payslip-page")]);
        } finally {
          await click("Close");
          await waitNoDialog();
        }
      },
    );

    await t.test("the approved month refuses corrections with the back end's words", async () => {
      await go("#/payroll");
      await click("Correct a day", "Tara Trainer");
      await waitDialog("Correct a work day");
      await typeInto("Reason", "Late entry");
      await click("Save correction");
      await waitFor(
        () => page((text) => document.querySelector('[role="dialog"] [role="alert"]')?.textContent === text, MONTH_LOCKED),
        { what: "the month lock" },
      );
      await click("Cancel");
      await waitNoDialog();
    });
  });

  test("a manager opening the payroll page sees the back end's refusal", async () => {
    await signIn(MANAGER);
    await go("#/payroll");
    await waitFor(() => page(() => document.querySelector('.page-area [role="alert"]')?.textContent === "You do not have permission to do this."), {
      what: "the refusal",
    });
    await shoot("manager");
    await signIn(OWNER);
  });
});
