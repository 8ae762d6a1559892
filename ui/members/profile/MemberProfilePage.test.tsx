import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import { useNavigate } from "react-router";
import { afterEach, describe, expect, test, vi } from "vitest";
import { daysFromTodayText, formatAmount, formatDate, todayText, type Role } from "../../kit";
import * as shell from "../../kit/shell";
import { fakeBackend } from "../../shell/testBackend";
import { renderAs, settle } from "../testRender";
import { MemberProfilePage } from "./MemberProfilePage";
import type { MemberDetail, SubscriptionRow } from "./types";
import type { PaymentRow } from "../../payments";

vi.mock("../../kit/shell", async () => (await import("../../shell/shellMock")).shellMock());
// The receipt and its QR code have their own tests; here they only need to show up.
vi.mock("../../payments/receipt", async (original) => ({
  ...(await original<object>()),
  ReceiptDialog: ({ paymentId }: { paymentId: string }) => <div role="dialog" aria-label={`Receipt of ${paymentId}`} />,
}));
vi.mock("../../kit/QrImage", () => ({
  QrImage: ({ text, label }: { text: string; label: string }) => <span role="img" aria-label={label} data-text={text} />,
}));

afterEach(cleanup);

const today = todayText();

function plan(overrides: Partial<SubscriptionRow> = {}): SubscriptionRow {
  return {
    id: "s-1",
    packageId: "k-1",
    packageName: "Monthly",
    price: 4500,
    currency: "LKR",
    startDate: daysFromTodayText(-10),
    endDate: daysFromTodayText(20),
    status: "ACTIVE",
    createdAt: "2024-01-01T00:00:00Z",
    ...overrides,
  };
}

function payment(overrides: Partial<PaymentRow> = {}): PaymentRow {
  return {
    id: "p-1",
    memberId: "m-1",
    memberName: "Ada Lovelace",
    memberCode: "M-0001",
    subscriptionId: "s-1",
    receiptNo: null,
    description: "Monthly",
    amount: 4500,
    currency: "LKR",
    method: null,
    status: "PENDING",
    dueDate: "2024-03-01",
    paidAt: null,
    reference: null,
    notes: null,
    voidReason: null,
    createdAt: "2024-03-01T00:00:00Z",
    ...overrides,
  };
}

function detail(overrides: Partial<MemberDetail> = {}, member: Partial<MemberDetail["member"]> = {}): MemberDetail {
  return {
    member: {
      id: "m-1",
      memberCode: "M-0001",
      fullName: "Ada Lovelace",
      phone: "0771234567",
      email: "ada@example.com",
      status: "ACTIVE",
      joinedAt: "2024-01-05",
      planName: "Monthly",
      planEnd: daysFromTodayText(20),
      planState: "ACTIVE",
      amountDue: 0,
      lastVisit: null,
      deviceUserId: null,
      fingerprintStatus: null,
      ...member,
    },
    gender: "FEMALE",
    dateOfBirth: null,
    address: null,
    emergencyContact: null,
    notes: null,
    photo: null,
    cardCode: "MRM-0A1B2C3D4E",
    subscriptions: [plan()],
    payments: [],
    attendance: [],
    ...overrides,
  };
}

type Answers = Parameters<typeof fakeBackend>[0];

async function showProfile(role: Role, shown: MemberDetail = detail(), answers: Answers = {}) {
  let current = shown;
  const backend = fakeBackend({
    get_member: async () => current,
    gateway_overview: async () => ({ status: { state: "RUNNING", port: 3000, message: "", startedAt: null }, devices: [] }),
    ...answers,
  });
  renderAs(role, <MemberProfilePage />, { path: "/members/m-1", route: "/members/:id" });
  await settle();
  return { backend, replace: (next: MemberDetail) => (current = next), gets: () => backend.calls("get_member").length };
}

async function click(element: HTMLElement) {
  fireEvent.click(element);
  await settle();
}

const tab = (name: string) => click(screen.getByRole("tab", { name }));
const button = (name: string) => screen.queryByRole("button", { name });
const toasts = () => Array.from(document.querySelectorAll(".toast")).map((toast) => [toast.className, toast.textContent]);

describe("roles", () => {
  const pendingPaid = detail({
    payments: [payment(), payment({ id: "p-2", status: "PAID", receiptNo: "R-000001", paidAt: "2024-03-01T10:00:00" })],
  });

  test.each([
    ["OWNER", true, true],
    ["MANAGER", true, true],
    ["FRONT_DESK", true, false],
    ["TRAINER", false, false],
  ] as [Role, boolean, boolean][])("%s: member-handling actions %s, managing actions %s", async (role, handles, manages) => {
    await showProfile(role, pendingPaid);
    for (const name of ["Member card", "Check in", "Sell / renew plan"]) expect(button(name) !== null).toBe(handles);
    expect(button("Cancel") !== null).toBe(manages);
    await tab("Payments");
    for (const name of ["+ Other charge", "Take payment", "Receipt"]) expect(button(name) !== null).toBe(handles);
    await tab("Profile");
    for (const name of ["Edit", "Set up"]) expect(button(name) !== null).toBe(handles);
    for (const name of ["Suspend", "Mark inactive"]) expect(button(name) !== null).toBe(manages);
    // Every tab still shows its content.
    expect(screen.getByText("ada@example.com")).toBeTruthy();
  });

  test("the card dialog offers a new card only to managing roles", async () => {
    await showProfile("FRONT_DESK");
    await click(button("Member card")!);
    expect(within(screen.getByRole("dialog", { name: "Member card" })).queryByRole("button", { name: "Issue a new card" })).toBeNull();
  });
});

describe("plans tab", () => {
  test("badges for current, upcoming, ended and cancelled plans; Cancel only on active plans not yet over", async () => {
    const plans = [
      plan({ id: "s-up", packageName: "Next", startDate: daysFromTodayText(7), endDate: daysFromTodayText(37) }),
      plan({ id: "s-today", packageName: "Ends today", startDate: daysFromTodayText(-29), endDate: today }),
      plan({ id: "s-cancel", packageName: "Dropped", startDate: daysFromTodayText(-40), endDate: daysFromTodayText(300), status: "CANCELLED" }),
      plan({ id: "s-old", packageName: "Old", startDate: daysFromTodayText(-31), endDate: daysFromTodayText(-1) }),
    ];
    await showProfile("MANAGER", detail({ subscriptions: plans }));
    const rows = screen.getAllByRole("row").slice(1).map((row) => {
      const cells = within(row).getAllByRole("cell");
      const badge = cells[4].querySelector(".badge")!;
      return [cells[0].textContent, badge.textContent, badge.className.replace("badge ", ""), cells[5].textContent];
    });
    expect(rows).toEqual([
      ["Next", "upcoming", "tone-info", "Cancel"],
      ["Ends today", "current", "tone-success", "Cancel"],
      ["Dropped", "cancelled", "tone-danger", ""],
      ["Old", "ended", "tone-neutral", ""],
    ]);
  });

  test("no plans shows the empty state", async () => {
    await showProfile("OWNER", detail({ subscriptions: [] }, { planName: null, planEnd: null, planState: "NONE" }));
    expect(screen.getByText("No plans yet. Use “Sell / renew plan”.")).toBeTruthy();
  });

  test("cancelling sends the reason as typed; a refusal stays in the dialog, success closes and reloads", async () => {
    let refuse = true;
    const { backend, gets } = await showProfile("OWNER", detail(), {
      cancel_subscription: async () => {
        if (refuse) throw "Give a reason for cancelling this plan.";
        return null;
      },
    });
    await click(button("Cancel")!);
    const dialog = within(screen.getByRole("dialog", { name: "Cancel plan" }));
    expect(dialog.getByText("Unpaid charges for this plan will be voided. Paid amounts stay recorded.")).toBeTruthy();
    const reason = dialog.getByRole("textbox", { name: "Reason" });
    expect(document.activeElement).toBe(reason);
    fireEvent.change(reason, { target: { value: "no" } });
    await click(dialog.getByRole("button", { name: "Cancel plan" }));
    expect(dialog.getByRole("alert").textContent).toBe("Give a reason for cancelling this plan.");
    expect(gets()).toBe(1);

    refuse = false;
    fireEvent.change(reason, { target: { value: " Moved abroad " } });
    await click(dialog.getByRole("button", { name: "Cancel plan" }));
    expect(backend.calls("cancel_subscription").map(([, args]) => args)).toEqual([
      { id: "s-1", reason: "no" },
      { id: "s-1", reason: " Moved abroad " },
    ]);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(toasts()).toEqual([["toast tone-success", "DonePlan cancelled"]]);
    expect(gets()).toBe(2);
    await click(button("Cancel")!);
    expect((screen.getByRole("textbox", { name: "Reason" }) as HTMLInputElement).value).toBe("");
  });
});

describe("head", () => {
  test.each([
    ["the first plan's currency", detail({ subscriptions: [plan({ currency: "USD" })], payments: [payment({ currency: "EUR" })] }), "USD"],
    ["the first payment's without plans", detail({ subscriptions: [], payments: [payment({ currency: "EUR" })] }), "EUR"],
    ["LKR without either", detail({ subscriptions: [], payments: [] }), "LKR"],
  ])("the amount due is in %s", async (_, shown, currency) => {
    shown.member.amountDue = 1500;
    await showProfile("OWNER", shown);
    const due = screen.getByText(/ due$/);
    expect(due.textContent).toBe(`${formatAmount(1500, currency)} due`);
    expect(due.tagName).toBe("STRONG");
  });

  test("no amount due shows no due part; an expired plan keeps its name in the badge", async () => {
    const end = daysFromTodayText(-3);
    await showProfile("OWNER", detail({}, { planEnd: end, planState: "EXPIRED", phone: null, status: "SUSPENDED" }));
    expect(screen.queryByText(/ due$/)).toBeNull();
    expect(screen.getByText("Monthly · Expired").className).toContain("tone-danger");
    expect(screen.getByText("suspended").className).toContain("tone-danger");
    expect(screen.getByText(new RegExp(`^M-0001 · no phone · plan ends ${formatDate(end)} · last visit —`))).toBeTruthy();
  });

  test("a failed load shows only its text", async () => {
    await showProfile("OWNER", detail(), { get_member: async () => Promise.reject("Member not found.") });
    expect(screen.getByRole("alert").textContent).toBe("Member not found.");
    expect(screen.queryByRole("tab")).toBeNull();
  });
});

describe("check-in", () => {
  test.each([
    ["OK", "toast tone-success", "Ada Lovelace checked in"],
    ["NO_ACTIVE_PLAN", "toast tone-warning", "Checked in — No active plan"],
    ["MEMBER_SUSPENDED", "toast tone-warning", "Checked in — Suspended"],
  ])("access %s toasts %s: %s, then reloads", async (accessStatus, className, text) => {
    const { backend, gets } = await showProfile("FRONT_DESK", detail(), {
      manual_check_in: async () => ({ kind: "CHECKED_IN", memberName: "Ada Lovelace", accessStatus }),
    });
    await click(button("Check in")!);
    expect(backend.calls("manual_check_in")[0][1]).toEqual({ memberId: "m-1" });
    expect(toasts()).toHaveLength(1);
    expect(toasts()[0][0]).toBe(className);
    expect(toasts()[0][1]).toContain(text);
    expect(gets()).toBe(2);
  });

  test("a refusal shows under the head; the button waits while the call runs", async () => {
    let refuse: (reason: string) => void = () => {};
    await showProfile("FRONT_DESK", detail(), {
      manual_check_in: () => new Promise((_, reject) => (refuse = reject)),
    });
    await click(button("Check in")!);
    expect((button("Check in") as HTMLButtonElement).disabled).toBe(true);
    refuse("Ada Lovelace already checked in a moment ago.");
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Ada Lovelace already checked in a moment ago.");
    expect((button("Check in") as HTMLButtonElement).disabled).toBe(false);
    expect(toasts()).toEqual([]);
  });
});

describe("member card", () => {
  test("names the member, shows the plan line or No active plan, and the QR code of the card code", async () => {
    await showProfile("OWNER", detail({}, { planEnd: "2024-02-04", planState: "EXPIRED" }));
    await click(button("Member card")!);
    const card = within(screen.getByRole("article", { name: "Member card for Ada Lovelace" }));
    const planLine = card.getByText("Monthly").parentElement!;
    expect(planLine.textContent).toBe(`Monthly · until ${formatDate("2024-02-04")}`);
    expect(card.getByText(`Member since ${formatDate("2024-01-05")}`)).toBeTruthy();
    expect(card.getByText("Iron Temple")).toBeTruthy();
    expect(card.getByRole("img", { name: "QR code MRM-0A1B2C3D4E" }).getAttribute("data-text")).toBe("MRM-0A1B2C3D4E");
    expect(card.getByText("MRM-0A1B2C3D4E")).toBeTruthy();
    expect(screen.getByRole("article").parentElement!.className).toBe("print-area card-print");
    cleanup();

    await showProfile("OWNER", detail({}, { planName: null, planEnd: null, planState: "NONE" }));
    await click(button("Member card")!);
    expect(within(screen.getByRole("article", { name: "Member card for Ada Lovelace" })).getByText("No active plan")).toBeTruthy();
  });

  test("Print card prints the page", async () => {
    const print = vi.spyOn(window, "print").mockImplementation(() => {});
    await showProfile("FRONT_DESK");
    await click(button("Member card")!);
    await click(button("Print card")!);
    expect(print).toHaveBeenCalledTimes(1);
    print.mockRestore();
  });

  test.each([
    ["answered No", () => Promise.resolve(false)],
    ["dismissed", () => Promise.reject("closed")],
  ])("a reissue question %s calls nothing", async (_, answer) => {
    vi.mocked(shell.dialog.ask).mockReset().mockImplementation(answer);
    const { backend } = await showProfile("OWNER");
    await click(button("Member card")!);
    await click(button("Issue a new card")!);
    expect(shell.dialog.ask).toHaveBeenCalledWith("The current card will stop working at the front desk.", {
      title: "Issue a new member card?",
      kind: "warning",
      okLabel: "Issue new card",
      cancelLabel: "No",
    });
    expect(backend.calls("reissue_member_card")).toEqual([]);
    expect(screen.getByRole("dialog", { name: "Member card" })).toBeTruthy();
  });

  test("Issue new card shows the new code in the open card dialog", async () => {
    vi.mocked(shell.dialog.ask).mockReset().mockResolvedValue(true);
    const { backend, replace } = await showProfile("MANAGER", detail(), {
      reissue_member_card: async () => {
        replace(detail({ cardCode: "MRM-FFFFFFFFFF" }));
        return "MRM-FFFFFFFFFF";
      },
    });
    await click(button("Member card")!);
    await click(button("Issue a new card")!);
    expect(backend.calls("reissue_member_card")[0][1]).toEqual({ id: "m-1" });
    const dialog = within(screen.getByRole("dialog", { name: "Member card" }));
    expect(dialog.getByRole("img", { name: "QR code MRM-FFFFFFFFFF" })).toBeTruthy();
    expect(dialog.getByText("MRM-FFFFFFFFFF")).toBeTruthy();
    expect(dialog.queryByText("MRM-0A1B2C3D4E")).toBeNull();
    expect(toasts()[0][1]).toContain("New card issued. Print it and give it to the member.");
  });

  test("a refused reissue shows its text under the head; the card keeps its code", async () => {
    vi.mocked(shell.dialog.ask).mockReset().mockResolvedValue(true);
    await showProfile("OWNER", detail(), { reissue_member_card: async () => Promise.reject("Member not found.") });
    await click(button("Member card")!);
    await click(button("Issue a new card")!);
    expect(screen.getByRole("alert").textContent).toBe("Member not found.");
    expect(within(screen.getByRole("dialog", { name: "Member card" })).getByText("MRM-0A1B2C3D4E")).toBeTruthy();
  });
});

describe("payments tab", () => {
  test("rows show status, date, receipt and amount; taking a payment opens its receipt and reloads", async () => {
    const rows = [
      payment({ voidReason: null }),
      payment({ id: "p-2", description: "Locker", status: "PAID", receiptNo: "R-000007", paidAt: "2024-03-02T09:15:00", amount: 300 }),
      payment({ id: "p-3", description: "Old fee", status: "VOID", voidReason: "Plan cancelled: moved", dueDate: "2024-01-01" }),
    ];
    const { backend, gets } = await showProfile("FRONT_DESK", detail({ payments: rows }), {
      mark_payment_paid: async () => "R-000008",
    });
    await tab("Payments");
    const cells = screen.getAllByRole("row").slice(1).map((row) => within(row).getAllByRole("cell").map((cell) => cell.textContent));
    expect(cells[0].slice(0, 4)).toEqual(["Monthly", "pending", `due ${formatDate("2024-03-01")}`, "—"]);
    expect(cells[1][1]).toBe("paid");
    expect(cells[1][3]).toBe("R-000007");
    expect(cells[1][4]).toBe(formatAmount(300, "LKR"));
    expect(cells[2].slice(0, 2)).toEqual(["Old feePlan cancelled: moved", "void"]);
    expect(cells.map((row) => row[5])).toEqual(["Take payment", "Receipt", ""]);

    await click(button("Take payment")!);
    await click(within(screen.getByRole("dialog", { name: "Take payment" })).getByRole("button", { name: /^Confirm/ }));
    expect(backend.calls("mark_payment_paid")[0][1]).toEqual({ id: "p-1", method: "CASH" });
    expect(screen.queryByRole("dialog", { name: "Take payment" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "Receipt of p-1" })).toBeTruthy();
    expect(gets()).toBe(2);
  });

  test("no payments shows the empty state", async () => {
    await showProfile("TRAINER");
    await tab("Payments");
    expect(screen.getByText("No payments yet.")).toBeTruthy();
  });
});

describe("attendance tab", () => {
  test("lists visits with method and access labels, or the empty state", async () => {
    const visits = [
      { id: "a-2", memberId: "m-1", memberName: "Ada", memberCode: "M-0001", scannedAt: "2024-03-02T07:00:00", method: "QR", accessStatus: "NO_ACTIVE_PLAN", deviceSerial: null },
      { id: "a-1", memberId: "m-1", memberName: "Ada", memberCode: "M-0001", scannedAt: "2024-03-01T07:00:00", method: "MANUAL", accessStatus: "OK", deviceSerial: null },
    ] as MemberDetail["attendance"];
    await showProfile("TRAINER", detail({ attendance: visits }));
    await tab("Attendance");
    expect(screen.getAllByRole("columnheader").map((cell) => cell.textContent)).toEqual(["When", "Method", "Access"]);
    const rows = screen.getAllByRole("row").slice(1).map((row) => within(row).getAllByRole("cell").slice(1).map((cell) => cell.textContent));
    expect(rows).toEqual([["QR card", "No active plan"], ["Manual", "Allowed"]]);
    expect(screen.getByText("No active plan").className).toContain("tone-danger");
    expect(screen.getByText("Allowed").className).toContain("tone-success");
    cleanup();
    await showProfile("TRAINER");
    await tab("Attendance");
    expect(screen.getByText("No visits recorded yet.")).toBeTruthy();
  });
});

describe("profile tab", () => {
  test("a suspended member can be reactivated or marked inactive, not suspended again", async () => {
    const { backend, gets } = await showProfile("OWNER", detail({}, { status: "SUSPENDED" }), {
      set_member_status: async () => null,
    });
    await tab("Profile");
    expect(button("Suspend")).toBeNull();
    expect(button("Mark inactive")).toBeTruthy();
    await click(button("Reactivate")!);
    expect(backend.calls("set_member_status")[0][1]).toEqual({ id: "m-1", status: "ACTIVE" });
    expect(toasts()[0][1]).toContain("Member status updated");
    expect(gets()).toBe(2);
  });

  test("terms show the details; a linked fingerprint shows its number and status", async () => {
    await showProfile("FRONT_DESK", detail({ notes: "Knee injury\nNo squats", address: null }, { deviceUserId: "10004", fingerprintStatus: "PENDING" }));
    await tab("Profile");
    const terms = Array.from(document.querySelectorAll(".profile-terms dt")).map((dt) => [dt.textContent, dt.nextElementSibling!.textContent]);
    expect(terms).toEqual([
      ["Email", "ada@example.com"],
      ["Phone", "0771234567"],
      ["Gender", "female"],
      ["Date of birth", "—"],
      ["Joined", formatDate("2024-01-05")],
      ["Address", "—"],
      ["Emergency", "—"],
      ["Notes", "Knee injury\nNo squats"],
      ["Machine user no.", "10004"],
      ["Status", "pending"],
    ]);
    expect(screen.getByText("pending").className).toContain("tone-warning");
    expect(button("Manage")).toBeTruthy();
    expect(button("Set up")).toBeNull();
  });

  test("Set up opens the fingerprint dialog for the member; closing it reloads", async () => {
    const { gets } = await showProfile("FRONT_DESK");
    await tab("Profile");
    expect(screen.getByText("Not set up. Enrol the member's finger on the machine, or link a user number already on it.")).toBeTruthy();
    await click(button("Set up")!);
    const dialog = screen.getByRole("dialog", { name: "Fingerprint · Ada Lovelace" });
    await click(within(dialog).getAllByRole("button", { name: "Close" })[0]);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(gets()).toBe(2);
  });

  test("Edit opens the member form with the member's values", async () => {
    const { backend, gets } = await showProfile("FRONT_DESK", detail({ notes: "Knee" }), { save_member: async () => "m-1" });
    await tab("Profile");
    await click(button("Edit")!);
    const dialog = within(screen.getByRole("dialog", { name: "Edit member" }));
    expect((dialog.getByRole("textbox", { name: "Full name" }) as HTMLInputElement).value).toBe("Ada Lovelace");
    await click(dialog.getByRole("button", { name: "Save member" }));
    expect(backend.calls("save_member")[0][1]).toEqual({
      input: {
        id: "m-1",
        fullName: "Ada Lovelace",
        email: "ada@example.com",
        phone: "0771234567",
        gender: "FEMALE",
        dateOfBirth: "",
        address: "",
        emergencyContact: "",
        notes: "Knee",
        joinedAt: "2024-01-05",
      },
    });
    expect(backend.calls("set_member_photo")).toEqual([]);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(gets()).toBe(2);
  });

  test("tabs switch with the arrow keys", async () => {
    await showProfile("TRAINER");
    const plans = screen.getByRole("tab", { name: "Plans" });
    expect(plans.getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(plans, { key: "ArrowLeft" });
    await settle();
    expect(screen.getByRole("tab", { name: "Profile" }).getAttribute("aria-selected")).toBe("true");
    expect(document.activeElement).toBe(screen.getByRole("tab", { name: "Profile" }));
  });

  test("going straight to another member's profile opens it on its first tab", async () => {
    fakeBackend({
      get_member: async (args: Record<string, unknown>) =>
        args.id === "m-2" ? detail({}, { id: "m-2", fullName: "Ben Carter", memberCode: "M-0002" }) : detail(),
    });
    function Jump() {
      const navigate = useNavigate();
      return (
        <button type="button" onClick={() => navigate("/members/m-2")}>
          Next member
        </button>
      );
    }
    renderAs(
      "TRAINER",
      <>
        <Jump />
        <MemberProfilePage />
      </>,
      { path: "/members/m-1", route: "/members/:id" },
    );
    await settle();
    await tab("Attendance");
    expect(screen.getByRole("tab", { name: "Attendance" }).getAttribute("aria-selected")).toBe("true");
    await click(screen.getByRole("button", { name: "Next member" }));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toContain("Ben Carter");
    expect(screen.getByRole("tab", { name: "Plans" }).getAttribute("aria-selected")).toBe("true");
  });
});
