import { cleanup, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, test } from "vitest";
import { formatDate } from "../../kit";
import { fitZoom } from "./useFitZoom";
import { contactLines, paperById, stageContentWidth } from "./papers";
import { ReceiptA4 } from "./ReceiptA4";
import { ReceiptRoll } from "./ReceiptRoll";
import { ReceiptStage } from "./ReceiptStage";
import { aDesign, aReceipt } from "./testReceipts";
import type { ReceiptDesign, ReceiptView } from "./types";

afterEach(cleanup);

const period = `${formatDate("2026-03-04")} – ${formatDate("2026-04-03")}`;
const qrLabel = "Verification code for receipt R-000128";

function a4(receipt: ReceiptView = aReceipt(), design: ReceiptDesign = aDesign()) {
  render(<ReceiptA4 receipt={receipt} design={design} />);
  return within(screen.getByRole("article", { name: "Payment receipt R-000128" }));
}

function roll(receipt: ReceiptView = aReceipt(), design: ReceiptDesign = aDesign()) {
  render(<ReceiptRoll receipt={receipt} design={design} />);
  return within(screen.getByRole("article", { name: "Receipt R-000128" }));
}

/** The roll's label/value rows as "label: value". */
const rollRows = (article: ReturnType<typeof roll>) =>
  article
    .queryAllByRole("term")
    .map((term) => `${term.textContent}: ${term.nextElementSibling?.textContent}`);

describe("A4 layout", () => {
  test("a paid receipt shows the business, parties, item, total, proof row, notes and footer", () => {
    const page = a4();
    for (const text of [
      "Iron Temple Fitness",
      "12 Lake Road, Colombo",
      "+94771234567  ·  desk@irontemple.lk",
      "Registration no. PV-4411",
      "Received from",
      "Ada Lovelace",
      "Member no. M-0007",
      "+94770000001",
      "ada@example.com",
      "Cash",
      "Reference TX-77",
      "Received by Olu Owner",
      "Monthly membership",
      period,
      "Total paid",
      "Scan to verify",
      "The front desk can scan this code in Ombrelin to confirm the receipt matches the gym’s records.",
      "Authorised signature",
      "Fees are not refundable.",
      "Thank you for training with us.",
    ]) {
      expect(page.getByText(text, { normalizer: (s) => s })).toBeTruthy();
    }
    expect(page.getAllByRole("columnheader").map((cell) => cell.textContent)).toEqual(["Description", "Period", "Amount"]);
    expect(page.getByRole("img", { name: qrLabel })).toBeTruthy();
    expect(page.queryByText("Void")).toBeNull();
    // The accent comes from the design.
    const article = screen.getByRole("article");
    expect(article.style.getPropertyValue("--rcpt-accent")).toBe("#0f6b66");
    expect(article.style.getPropertyValue("--rcpt-tint")).toBe("#e4f2f0");
  });

  test.each([
    ["void with a reason", aReceipt({ status: "VOID", voidReason: "Paid twice" }), ["Void", "Paid twice"], []],
    ["no period", aReceipt({ period: null }), ["—"], [period]],
    // The method's place says "Payment", under the "Payment" heading.
    ["no method", aReceipt({ method: null, reference: null, receivedBy: null }), ["Payment"], ["Cash", "Reference TX-77"]],
  ])("%s", (_, receipt, present, absent) => {
    const page = a4(receipt);
    for (const text of present) expect(page.getByText(text, { ignore: "h3" })).toBeTruthy();
    for (const text of absent) expect(page.queryByText(text)).toBeNull();
    // A void receipt still carries its QR code.
    expect(page.getByRole("img", { name: qrLabel })).toBeTruthy();
  });

  test("design options: contact off, proof row off, logo always, only an e-mail and no registration", () => {
    const design = aDesign({
      business: { name: "Iron Temple", address: "", phone: "", email: "desk@irontemple.lk", registration: "" },
      a4: { ...aDesign().a4, showMemberContact: false, showQr: false, showSignature: false, notes: "" },
      thermal: { ...aDesign().thermal, showLogo: false },
    });
    const { container } = render(<ReceiptA4 receipt={aReceipt()} design={design} />);
    const page = within(container);
    expect(page.queryByText("+94770000001")).toBeNull();
    expect(page.queryByText("ada@example.com")).toBeNull();
    expect(page.queryByText("Scan to verify")).toBeNull();
    expect(page.queryByText("Authorised signature")).toBeNull();
    expect(container.querySelector(".rcpt-a4-proof")).toBeNull();
    expect(container.querySelector(".rcpt-a4-notes")).toBeNull();
    expect(container.querySelector("img.rcpt-a4-logo")?.getAttribute("src")).toBe(design.logo);
    expect([...container.querySelectorAll(".rcpt-a4-contact")].map((line) => line.textContent)).toEqual([
      "desk@irontemple.lk",
    ]);
  });
});

describe("80 mm roll layout", () => {
  test("a paid receipt shows the head, rows, item, total, payment rows, QR and footer", () => {
    const slip = roll();
    for (const text of ["Iron Temple Fitness", "Reg. no. PV-4411", "Receipt R-000128", "Monthly membership", period, "Total"]) {
      expect(slip.getByText(text)).toBeTruthy();
    }
    expect(rollRows(slip)).toEqual([
      `Date: ${screen.getByText(/2026|Mar/, { selector: "dd" }).textContent}`,
      "Member: Ada Lovelace",
      "Member no.: M-0007",
      "Paid by: Cash",
      "Reference: TX-77",
      "Cashier: Olu Owner",
    ]);
    expect(slip.getByRole("img", { name: qrLabel })).toBeTruthy();
    expect(slip.getByText("Scan at the front desk to verify")).toBeTruthy();
    expect(slip.getByText("Thank you! See you at the gym.")).toBeTruthy();
    // The member's contact never goes on the roll.
    expect(slip.queryByText("+94770000001")).toBeNull();
    expect(slip.queryByText("ada@example.com")).toBeNull();
    expect(slip.queryByText(/VOID/)).toBeNull();
  });

  test.each([
    ["void", aReceipt({ status: "VOID", voidReason: "Paid twice" }), ["VOID — not valid as proof of payment"], []],
    ["no period", aReceipt({ period: null }), [], [period]],
  ])("%s", (_, receipt, present, absent) => {
    const slip = roll(receipt);
    for (const text of present) expect(slip.getByText(text)).toBeTruthy();
    for (const text of absent) expect(slip.queryByText(text)).toBeNull();
    expect(slip.getByRole("img", { name: qrLabel })).toBeTruthy();
  });

  test("no method, no cashier option, logo option off, QR option off, empty footer", () => {
    const design = aDesign({ thermal: { showLogo: false, showQr: false, showCashier: false, footer: "" } });
    const { container } = render(
      <ReceiptRoll receipt={aReceipt({ method: null, reference: null })} design={design} />,
    );
    const slip = within(container);
    expect(rollRows(slip).map((row) => row.split(":")[0])).toEqual(["Date", "Member", "Member no."]);
    expect(container.querySelector("img.rcpt-roll-logo")).toBeNull();
    expect(slip.queryByRole("img", { name: qrLabel })).toBeNull();
    expect(container.querySelector(".rcpt-roll-footer")).toBeNull();
  });

  test("the logo shows when the design has one and the option is on", () => {
    const { container } = render(<ReceiptRoll receipt={aReceipt()} design={aDesign()} />);
    expect(container.querySelector("img.rcpt-roll-logo")).not.toBeNull();
  });

  test("a plan payment's description reads as written, each of its dates kept on one line on both papers", () => {
    const description = "Monthly (2026-10-13 to 2026-11-12)";
    const receipt = aReceipt({ description });
    for (const article of [roll(receipt), a4(receipt)]) {
      const text = article.getByText((_, element) => element?.textContent === description && element.tagName !== "DIV");
      expect([...text.querySelectorAll(".whole-date")].map((date) => date.textContent)).toEqual(["2026-10-13", "2026-11-12"]);
      cleanup();
    }
  });
});

describe("stage and zoom", () => {
  test("the stage picks the layout by paper; an unknown paper gives A4", () => {
    render(<ReceiptStage paper="80mm" receipt={aReceipt()} design={aDesign()} />);
    expect(screen.getByRole("article", { name: "Receipt R-000128" })).toBeTruthy();
    cleanup();
    render(<ReceiptStage paper={"B5" as "A4"} receipt={aReceipt()} design={aDesign()} />);
    expect(screen.getByRole("article", { name: "Payment receipt R-000128" })).toBeTruthy();
  });

  test("content widths are the paper at 96 px per inch plus 32 px", () => {
    expect(stageContentWidth(paperById("A4"))).toBeCloseTo(825.7, 1);
    expect(stageContentWidth(paperById("80mm"))).toBeCloseTo(334.4, 1);
  });

  test.each([
    ["wide container: the largest zoom", 2000, 825.7, 0.95, 0.95],
    ["in between: container over content", 412.85, 825.7, 0.95, 0.5],
    ["very narrow: never below 0.2", 50, 825.7, 0.95, 0.2],
    ["not measured yet: the largest zoom", 0, 334.4, 1.2, 1.2],
  ])("%s", (_, container, content, largest, zoom) => {
    expect(fitZoom(container, content, largest)).toBeCloseTo(zoom, 5);
  });

  test("contact lines leave out what is empty", () => {
    const business = aDesign().business;
    expect(contactLines({ ...business, address: "", phone: "" })).toEqual(["desk@irontemple.lk"]);
    expect(contactLines({ ...business, phone: "", email: "" })).toEqual(["12 Lake Road, Colombo"]);
    expect(contactLines({ ...business, address: "", phone: "", email: "" })).toEqual([]);
  });
});
