import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { dashboardSummary } from "../kit";
import { fakeBackend } from "../shell/testBackend";
import { AttendancePage } from "./AttendancePage";
import { renderAs, settle } from "./testRender";
import type { Punch } from "./types";
import { RELOAD_LONGEST_MS, RELOAD_QUIET_MS } from "./useTodayCheckIns";

vi.mock("../kit/shell", async () => (await import("../shell/shellMock")).shellMock());

// The manual search's results and the spotlight count their renders; they draw as ever.
const renders = vi.hoisted(() => ({ hits: 0, spotlight: 0, avatars: 0 }));
vi.mock("./MemberHits", async (importActual) =>
  (await import("../kit/countRenders")).countRenders(
    await importActual<typeof import("./MemberHits")>(),
    "MemberHits",
    () => {
      renders.hits++;
    },
  ),
);
vi.mock("./AccessAvatar", async (importActual) =>
  (await import("../kit/countRenders")).countRenders(
    await importActual<typeof import("./AccessAvatar")>(),
    "AccessAvatar",
    () => {
      renders.avatars++;
    },
  ),
);
vi.mock("./Spotlight", async (importActual) =>
  (await import("../kit/countRenders")).countRenders(
    await importActual<typeof import("./Spotlight")>(),
    "Spotlight",
    () => {
      renders.spotlight++;
    },
  ),
);

const punch = (over: Partial<Punch>): Punch => ({
  kind: "CHECKED_IN",
  scannedAt: "2025-03-04T07:15:00",
  method: "FINGERPRINT",
  deviceUserId: "10001",
  memberId: "m-1",
  memberName: "Ada Lovelace",
  memberCode: "M-0001",
  accessStatus: "OK",
  planEnd: "2025-06-30",
  staffUserId: null,
  staffName: null,
  ...over,
});

const member = (n: number) => ({ id: `m-${n}`, fullName: `Member ${n}`, memberCode: `M-${n}`, planName: n === 1 ? "Gold" : null });

/** A stored check-in of today's list. */
const checkIn = (n: number, scannedAt = "2025-03-04T07:15:00", memberName = `Member ${n}`) => ({
  id: `a-${n}`,
  memberId: `m-${n}`,
  memberName,
  memberCode: `M-${n}`,
  scannedAt,
  method: "FINGERPRINT",
  accessStatus: "OK",
  deviceSerial: null,
});
const todayTitle = () => screen.getByRole("heading", { name: /^Today · / }).textContent;

beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: false }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("Live tab events", () => {
  test.each([["STAFF"], ["DUPLICATE"]] as const)("a %s punch changes nothing and loads nothing", async (kind) => {
    const backend = fakeBackend({ list_attendance: async () => [] });
    renderAs("FRONT_DESK", <AttendancePage />);
    await settle();
    backend.emit("attendance:punch", punch({ kind, memberName: kind === "STAFF" ? null : "Ada Lovelace", staffName: "Sam Staff" }));
    await settle();
    expect(screen.getByRole("heading", { name: "Waiting for the next scan" })).toBeTruthy();
    expect(screen.queryByText("Unknown scans this session")).toBeNull();
    expect(backend.calls("list_attendance")).toHaveLength(1);
  });

  test("a check-in becomes the spotlight with its access badge and reloads today's list once", async () => {
    const backend = fakeBackend({ list_attendance: async () => [] });
    renderAs("TRAINER", <AttendancePage />);
    await settle();
    backend.emit("attendance:punch", punch({ accessStatus: "MEMBER_SUSPENDED" }));
    await settle(RELOAD_QUIET_MS);
    const heading = screen.getByRole("heading", { name: "Ada Lovelace" });
    const card = heading.closest(".att-spotlight")!;
    expect(card.classList.contains("tone-danger")).toBe(true);
    expect(card.textContent).toContain("M-0001 · ");
    expect(card.textContent).toContain(" · Fingerprint · plan ends ");
    expect(screen.getByText("Suspended").className).toContain("tone-danger");
    expect(backend.calls("list_attendance")).toHaveLength(2);
  });

  test("an unknown punch turns the spotlight red and is listed, newest first", async () => {
    const backend = fakeBackend({ list_attendance: async () => [] });
    renderAs("FRONT_DESK", <AttendancePage />);
    await settle();
    backend.emit("attendance:punch", punch({ kind: "UNKNOWN_USER", deviceUserId: "77", memberId: null, memberName: null, memberCode: null, accessStatus: null }));
    backend.emit("attendance:punch", punch({ kind: "UNKNOWN_USER", deviceUserId: "78", memberId: null, memberName: null, memberCode: null, accessStatus: null }));
    await settle(RELOAD_QUIET_MS);
    const heading = screen.getByRole("heading", { name: "Unknown fingerprint user #78" });
    expect(heading.closest(".att-spotlight")!.textContent).toMatch(/ · not linked to a member\. Link it from the member's Fingerprint panel\.$/);
    const lines = screen.getAllByText(/^Machine user #/).map((line) => line.textContent);
    expect(lines).toEqual(["Machine user #78", "Machine user #77"]);
    expect(screen.getByRole("link", { name: "Link users" }).getAttribute("href")).toBe("/devices");
    // Two punches delivered together share one reload.
    expect(backend.calls("list_attendance")).toHaveLength(2);
  });

  test("switching to History and back clears the spotlight and the unknown scans", async () => {
    const backend = fakeBackend({ list_attendance: async () => [] });
    renderAs("FRONT_DESK", <AttendancePage />);
    await settle();
    backend.emit("attendance:punch", punch({ kind: "UNKNOWN_USER", deviceUserId: "77" }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "History" }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Live" }));
    await settle();
    expect(screen.getByRole("heading", { name: "Waiting for the next scan" })).toBeTruthy();
    expect(screen.queryByText("Unknown scans this session")).toBeNull();
  });
});

describe("desk check-in", () => {
  test("the manual search waits 200 ms after the last keystroke, needs 2 characters and shows 8 results", async () => {
    const backend = fakeBackend({
      list_attendance: async () => [],
      list_members: async () => Array.from({ length: 10 }, (_, i) => member(i + 1)),
    });
    renderAs("FRONT_DESK", <AttendancePage />);
    await settle();
    const search = screen.getByPlaceholderText("Search member name, code or phone");
    fireEvent.change(search, { target: { value: "a" } });
    await settle(500);
    expect(backend.calls("list_members")).toHaveLength(0);
    fireEvent.change(search, { target: { value: "al" } });
    await settle(150);
    fireEvent.change(search, { target: { value: "ali " } });
    await settle(199);
    expect(backend.calls("list_members")).toHaveLength(0);
    await settle(1);
    expect(backend.calls("list_members")).toEqual([["list_members", { search: "ali ", status: "ALL", plan: "ALL", limit: 8 }]]);
    expect(screen.getAllByRole("button", { name: "Check in" })).toHaveLength(8);
    expect(screen.getByText("M-1 · Gold")).toBeTruthy();
    expect(screen.getByText("M-2 · no plan")).toBeTruthy();
  });

  test("a key in the manual search redraws the box alone; results draw once after the wait and go at once below 2 characters", async () => {
    const answers: Record<string, (rows: unknown[]) => void> = {};
    const backend = fakeBackend({
      list_attendance: async () => [],
      list_members: (args) => new Promise((resolve) => (answers[(args as { search: string }).search] = resolve)),
    });
    renderAs("FRONT_DESK", <AttendancePage />);
    await settle();
    const search = screen.getByPlaceholderText("Search member name, code or phone") as HTMLInputElement;
    renders.hits = 0;
    renders.spotlight = 0;
    for (const text of ["M", "Me", "Mem", "Memb", "Membe"]) {
      fireEvent.change(search, { target: { value: text } });
      await settle(100);
    }
    expect(search.value).toBe("Membe");
    expect({ hits: renders.hits, spotlight: renders.spotlight }).toEqual({ hits: 0, spotlight: 0 });
    await settle(100);
    expect(backend.calls("list_members")).toHaveLength(1);
    await act(async () => answers["Membe"]([member(1), member(2)]));
    expect(renders.hits).toBe(1);
    expect(screen.getAllByRole("button", { name: "Check in" })).toHaveLength(2);

    // An answer for text typed over is dropped; text too short clears the results without waiting.
    fireEvent.change(search, { target: { value: "Member" } });
    await settle(200);
    fireEvent.change(search, { target: { value: "Member 1" } });
    await act(async () => answers["Member"]([member(3)]));
    expect(screen.queryByText("M-3 · no plan")).toBeNull();
    fireEvent.change(search, { target: { value: "M" } });
    expect(screen.queryAllByRole("button", { name: "Check in" })).toHaveLength(0);
    await settle(500);
    expect(backend.calls("list_members").map(([, args]) => (args as { search: string }).search)).toEqual(["Membe", "Member"]);
    expect(renders.spotlight).toBe(0);
  });

  test("a manual check-in toasts, clears the search, keeps the focus there and reloads today; a refusal shows the back end's text", async () => {
    let answer: () => Promise<unknown> = async () => punch({ method: "MANUAL", accessStatus: "NO_ACTIVE_PLAN" });
    const backend = fakeBackend({
      list_attendance: async () => [],
      list_members: async () => [member(1)],
      manual_check_in: () => answer(),
    });
    renderAs("OWNER", <AttendancePage />);
    await settle();
    const search = screen.getByPlaceholderText("Search member name, code or phone") as HTMLInputElement;
    fireEvent.change(search, { target: { value: "Member" } });
    await settle(200);
    const pressed = screen.getByRole("button", { name: "Check in" });
    pressed.focus();
    fireEvent.click(pressed);
    await settle();
    expect(backend.calls("manual_check_in")[0][1]).toEqual({ memberId: "m-1" });
    expect(screen.getByText("Member 1 checked in").closest(".toast")!.className).toContain("tone-warning");
    expect(search.value).toBe("");
    expect(document.activeElement).toBe(search);
    expect(backend.calls("list_attendance")).toHaveLength(2);

    answer = () => Promise.reject("Manual check-in is turned off.");
    fireEvent.change(search, { target: { value: "Member" } });
    await settle(200);
    fireEvent.click(screen.getByRole("button", { name: "Check in" }));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Manual check-in is turned off.");
  });

  test("a card code is sent trimmed, then the field is cleared; an empty one sends nothing", async () => {
    const backend = fakeBackend({ list_attendance: async () => [], qr_check_in: async () => punch({ method: "QR" }) });
    renderAs("FRONT_DESK", <AttendancePage />);
    await settle();
    const field = screen.getByRole("textbox", { name: "Card code" }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.submit(field.form!);
    await settle();
    expect(backend.calls("qr_check_in")).toHaveLength(0);
    fireEvent.change(field, { target: { value: " MRM-3F9A0C12BE " } });
    fireEvent.submit(field.form!);
    await settle();
    expect(backend.calls("qr_check_in")[0][1]).toEqual({ code: "MRM-3F9A0C12BE" });
    expect(field.value).toBe("");
    expect(screen.getByText("Ada Lovelace checked in").closest(".toast")!.className).toContain("tone-success");
  });

  test("a refused card shows the back end's text under the field and checks nobody in", async () => {
    const refusal = "That isn't an Ombrelin member card.";
    const backend = fakeBackend({ list_attendance: async () => [], qr_check_in: () => Promise.reject(refusal) });
    renderAs("FRONT_DESK", <AttendancePage />);
    await settle();
    const loads = backend.calls("list_attendance").length;
    const field = screen.getByRole("textbox", { name: "Card code" }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: "NOT-A-CARD" } });
    fireEvent.submit(field.form!);
    await settle();
    expect(backend.calls("qr_check_in")[0][1]).toEqual({ code: "NOT-A-CARD" });
    const alert = within(field.form!).getByRole("alert");
    expect(alert.textContent).toBe(refusal);
    expect(field.compareDocumentPosition(alert) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(document.querySelector(".toast")).toBeNull();
    expect(backend.calls("list_attendance")).toHaveLength(loads);
  });

  test("a trainer sees the spotlight and today's list but neither check-in form", async () => {
    fakeBackend({ list_attendance: async () => [] });
    renderAs("TRAINER", <AttendancePage />);
    await settle();
    expect(screen.getByText("No check-ins yet today.")).toBeTruthy();
    expect(screen.queryByRole("textbox", { name: "Card code" })).toBeNull();
    expect(screen.queryByText("Manual check-in")).toBeNull();
  });
});

describe("History tab", () => {
  test("lists the range with its summary and reloads when a date changes; the pickers limit each other", async () => {
    const rows = [
      { id: "a1", memberId: "m-1", memberName: "Ada", memberCode: "M-1", scannedAt: "2025-03-04T07:15:00", method: "QR", accessStatus: "OK", deviceSerial: null },
      { id: "a2", memberId: "m-1", memberName: "Ada", memberCode: "M-1", scannedAt: "2025-03-03T07:15:00", method: "MANUAL", accessStatus: "MEMBER_INACTIVE", deviceSerial: null },
    ];
    vi.setSystemTime(new Date(2025, 2, 4, 10, 0));
    const backend = fakeBackend({ list_attendance: async (args) => (args.from === "2025-03-01" ? rows : []) });
    renderAs("TRAINER", <AttendancePage />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "History" }));
    await settle();
    expect(screen.getByText("No check-ins in this range.")).toBeTruthy();
    const day = (date: string) =>
      screen.getByRole("dialog", { name: "Choose date" }).querySelector<HTMLButtonElement>(`[data-date="${date}"]`)!;
    fireEvent.click(screen.getByRole("button", { name: /^From: / }));
    expect(day("2025-03-05").disabled).toBe(true); // From stops at To (today)
    fireEvent.click(day("2025-03-01"));
    await settle();
    expect(backend.calls("list_attendance").at(-1)![1]).toEqual({ from: "2025-03-01", to: "2025-03-04" });
    fireEvent.click(screen.getByRole("button", { name: /^To: / }));
    expect(day("2025-02-28").disabled).toBe(true); // To starts at From
    expect(day("2025-03-01").disabled).toBe(false);
    expect(screen.getByText("2 check-ins, 1 member")).toBeTruthy();
    expect(screen.getByText("Inactive").className).toContain("tone-danger");
    expect(screen.getByText("QR card")).toBeTruthy();
  });
});

describe("History tab past the list's cap", () => {
  const checkIns = (count: number) =>
    Array.from({ length: count }, (_, n) => ({
      id: `h-${n}`,
      memberId: `m-${n % 7}`,
      memberName: `Member ${n % 7}`,
      memberCode: `M-${n % 7}`,
      scannedAt: "2025-03-04T07:15:00",
      method: "FINGERPRINT",
      accessStatus: "OK",
      deviceSerial: null,
    }));

  test.each([
    ["a range under the cap counts its rows and asks for no count", 12, "12 check-ins, 7 members", 0],
    ["a range at the cap shows the whole range's count", 5000, "41250 check-ins, 1830 members", 1],
  ])("%s", async (_, listed, summary, countCalls) => {
    const backend = fakeBackend({
      list_attendance: async () => checkIns(listed),
      count_attendance: async () => ({ checkIns: 41250, members: 1830 }),
    });
    renderAs("MANAGER", <AttendancePage />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "History" }));
    await settle();
    await settle();
    expect(document.querySelector(".att-summary")?.textContent).toBe(summary);
    expect(backend.calls("count_attendance")).toHaveLength(countCalls);
    if (countCalls) expect(backend.calls("count_attendance")[0][1]).toEqual(backend.calls("list_attendance").at(-1)![1]);
  });

  test("after the dates change, the old range's count is not shown for the new range", async () => {
    vi.setSystemTime(new Date(2025, 2, 4, 10, 0));
    let answerNewRange: (counts: { checkIns: number; members: number }) => void = () => {};
    fakeBackend({
      list_attendance: async () => checkIns(5000),
      count_attendance: (args) =>
        args.from === "2025-03-04"
          ? Promise.resolve({ checkIns: 41250, members: 1830 })
          : new Promise((answer) => (answerNewRange = answer)),
    });
    renderAs("MANAGER", <AttendancePage />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "History" }));
    await settle();
    await settle();
    expect(document.querySelector(".att-summary")?.textContent).toBe("41250 check-ins, 1830 members");

    fireEvent.click(screen.getByRole("button", { name: /^From: / }));
    fireEvent.click(screen.getByRole("dialog", { name: "Choose date" }).querySelector<HTMLButtonElement>('[data-date="2025-03-01"]')!);
    await settle();
    await settle();
    expect(document.querySelector(".att-summary")).toBeNull();

    await act(async () => answerNewRange({ checkIns: 52000, members: 1900 }));
    expect(document.querySelector(".att-summary")?.textContent).toBe("52000 check-ins, 1900 members");
  }, 30_000);

  test("a count that fails shows the back end's text and never the cut list's length", async () => {
    fakeBackend({
      list_attendance: async () => checkIns(5000),
      count_attendance: async () => {
        throw "The database is busy. Try again.";
      },
    });
    renderAs("MANAGER", <AttendancePage />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "History" }));
    await settle();
    await settle();
    expect(screen.getByText("The database is busy. Try again.")).toBeTruthy();
    expect(document.querySelector(".att-summary")).toBeNull();
  });
});

describe("Live tab under load", () => {
  const dayOf = (count: number) => Array.from({ length: count }, (_, n) => checkIn(n));

  test("a burst of punches costs at most one load in flight and one queued", async () => {
    const answers: (() => void)[] = [];
    const backend = fakeBackend({
      list_attendance: () => new Promise((resolve) => answers.push(() => resolve([]))),
    });
    renderAs("FRONT_DESK", <AttendancePage />);
    await settle();
    for (let wave = 0; wave < 50; wave++) {
      for (let n = 0; n < 10; n++) backend.emit("attendance:punch", punch({ memberName: `Member ${wave}-${n}` }));
      // Each wave is followed by a quiet door, so each asks for a reload.
      await settle(RELOAD_QUIET_MS);
    }
    expect(backend.calls("list_attendance")).toHaveLength(1);
    while (answers.length > 0) {
      answers.shift()!();
      await settle();
    }
    expect(backend.calls("list_attendance")).toHaveLength(2);
    expect(screen.getByRole("heading", { name: "Member 49-9" })).toBeTruthy();
  });

  test.each([
    ["a day under the cap counts its rows and asks for no summary", 12, 9999, "Today · 12 check-ins", 0],
    ["a day of one check-in says so in the singular", 1, 9999, "Today · 1 check-in", 0],
    ["a day at the cap shows the day's count from the summary", 5000, 5480, "Today · 5480 check-ins", 1],
  ])("%s", async (_, listed, dayCount, title, summaries) => {
    const backend = fakeBackend({
      list_attendance: async () => dayOf(listed),
      dashboard_summary: async () => ({ checkInsToday: dayCount }),
    });
    renderAs("FRONT_DESK", <AttendancePage />);
    await settle();
    await settle();
    expect(todayTitle()).toBe(title);
    expect(backend.calls("dashboard_summary")).toHaveLength(summaries);
    expect(document.querySelectorAll(".att-today li:not(.virtual-gap)").length).toBeLessThan(80);
  });

  test("the day's summary, reloaded at every punch, redraws the day's heading alone", async () => {
    let checkInsToday = 5480;
    fakeBackend({
      list_attendance: async () => dayOf(5000),
      dashboard_summary: async () => ({ checkInsToday }),
    });
    renderAs("FRONT_DESK", <AttendancePage />);
    await settle();
    await settle();
    expect(todayTitle()).toBe("Today · 5480 check-ins");
    renders.spotlight = 0;
    renders.avatars = 0;
    checkInsToday = 5481;
    await act(async () => dashboardSummary.reload());
    expect(todayTitle()).toBe("Today · 5481 check-ins");
    expect({ spotlight: renders.spotlight, avatars: renders.avatars }).toEqual({ spotlight: 0, avatars: 0 });
  });

  test("today's rows are reached by keys and Enter opens the member", async () => {
    fakeBackend({ list_attendance: async () => dayOf(5000) });
    renderAs("FRONT_DESK", <AttendancePage />);
    await settle();
    const first = document.querySelector<HTMLElement>(".att-today li[data-index='0']")!;
    expect(first.getAttribute("aria-setsize")).toBe("5000");
    first.focus();
    fireEvent.keyDown(first, { key: "End" });
    await settle();
    expect(document.activeElement!.getAttribute("aria-posinset")).toBe("5000");
    expect(document.activeElement!.textContent).toContain("Member 4999");
  });
});

describe("Live tab: a punch's row", () => {
  const listed = () =>
    [...document.querySelectorAll(".att-today li:not(.virtual-gap) .att-who a")].map((link) => link.textContent);

  // Today's loads, answered when a test says so.
  function heldLoads() {
    const answers: ((rows: unknown[]) => void)[] = [];
    const backend = fakeBackend({ list_attendance: () => new Promise((resolve) => answers.push(resolve)) });
    const answer = async (rows: unknown[]) => {
      answers.shift()!(rows);
      await settle();
    };
    return { backend, answer, waiting: () => answers.length };
  }

  beforeEach(() => vi.setSystemTime(new Date(2025, 2, 4, 10, 0)));

  test("a member's punch is listed at once, newest first, and the reload's stored row takes its place", async () => {
    const loads = heldLoads();
    renderAs("FRONT_DESK", <AttendancePage />);
    await settle();
    await loads.answer([checkIn(1, "2025-03-04T07:15:00")]);
    loads.backend.emit("attendance:punch", punch({ memberId: "m-9", scannedAt: "2025-03-04T09:59:00" }));
    await settle();
    expect(listed()).toEqual(["Ada Lovelace", "Member 1"]);
    expect(todayTitle()).toBe("Today · 2 check-ins");
    // Asked for once the door is quiet.
    expect(loads.waiting()).toBe(0);
    await settle(RELOAD_QUIET_MS);
    expect(loads.waiting()).toBe(1);
    await loads.answer([checkIn(9, "2025-03-04T09:59:00", "Ada Lovelace"), checkIn(1, "2025-03-04T07:15:00")]);
    expect(listed()).toEqual(["Ada Lovelace", "Member 1"]);
    expect(document.querySelector(".att-today li[data-index='0'] .att-who a")!.getAttribute("href")).toBe("/members/m-9");
  });

  test("while the day's list is loading neither a count nor the empty-list text shows", async () => {
    const loads = heldLoads();
    renderAs("FRONT_DESK", <AttendancePage />);
    await settle();
    expect(screen.queryByText("No check-ins yet today.")).toBeNull();
    expect(screen.queryByRole("heading", { name: /check-ins/ })).toBeNull();
    await loads.answer([checkIn(1), checkIn(2)]);
    expect(todayTitle()).toBe("Today · 2 check-ins");
  });

  test("what a reload answers is what stays", async () => {
    const loads = heldLoads();
    renderAs("FRONT_DESK", <AttendancePage />);
    await settle();
    await loads.answer([]);
    loads.backend.emit("attendance:punch", punch({ scannedAt: "2025-03-04T09:59:00" }));
    await settle(RELOAD_QUIET_MS);
    expect(listed()).toEqual(["Ada Lovelace"]);
    await loads.answer([]);
    expect(listed()).toEqual([]);
    expect(screen.getByText("No check-ins yet today.")).toBeTruthy();
  });

  test("a punch heard while a load runs stays until the load asked after it answers", async () => {
    const loads = heldLoads();
    renderAs("FRONT_DESK", <AttendancePage />);
    await settle();
    await loads.answer([]);
    loads.backend.emit("attendance:punch", punch({ memberId: "m-1", memberName: "First", scannedAt: "2025-03-04T09:58:00" }));
    await settle(RELOAD_QUIET_MS);
    loads.backend.emit("attendance:punch", punch({ memberId: "m-2", memberName: "Second", scannedAt: "2025-03-04T09:59:00" }));
    await settle(RELOAD_QUIET_MS);
    expect(listed()).toEqual(["Second", "First"]);
    // The load that was running when "Second" came asked before it was stored.
    await loads.answer([checkIn(1, "2025-03-04T09:58:00", "First")]);
    expect(listed()).toEqual(["Second", "First"]);
    await loads.answer([checkIn(2, "2025-03-04T09:59:00", "Second"), checkIn(1, "2025-03-04T09:58:00", "First")]);
    expect(listed()).toEqual(["Second", "First"]);
    expect(loads.waiting()).toBe(0);
  });

  // The terminal stores a punch before its event comes: a load already running can answer with it.
  test("a punch stored at the time of the oldest one heard is listed once when the load that brings it answers", async () => {
    const loads = heldLoads();
    renderAs("FRONT_DESK", <AttendancePage />);
    await settle();
    loads.backend.emit("attendance:punch", punch({ memberId: "m-1", memberName: "First", scannedAt: "2025-03-04T09:58:00" }));
    loads.backend.emit("attendance:punch", punch({ memberId: "m-2", memberName: "Second", scannedAt: "2025-03-04T09:59:00" }));
    await settle();
    await loads.answer([checkIn(1, "2025-03-04T09:58:00", "First")]);
    expect(listed()).toEqual(["Second", "First"]);
    expect(todayTitle()).toBe("Today · 2 check-ins");
  });

  test("heard punches take their place by time among the stored rows, and one already stored is not listed twice", async () => {
    const loads = heldLoads();
    renderAs("FRONT_DESK", <AttendancePage />);
    await settle();
    await loads.answer([
      checkIn(1, "2025-03-04T09:00:00", "Stored nine"),
      checkIn(2, "2025-03-04T08:00:00", "Stored eight"),
      checkIn(3, "2025-03-04T07:00:00", "Stored seven"),
    ]);
    // Delivered together, as a terminal's backlog comes, oldest first.
    await act(async () => {
      for (const heard of [
        punch({ memberId: "m-6", memberName: "Heard six", scannedAt: "2025-03-04T06:00:00" }),
        punch({ memberId: "m-3", memberName: "Stored seven", scannedAt: "2025-03-04T07:00:00" }),
        punch({ memberId: "m-4", memberName: "Heard half past eight", scannedAt: "2025-03-04T08:30:00" }),
        punch({ memberId: "m-5", memberName: "Heard nine", scannedAt: "2025-03-04T09:00:00" }),
      ]) {
        loads.backend.emit("attendance:punch", heard);
      }
    });
    expect(listed()).toEqual(["Heard nine", "Stored nine", "Heard half past eight", "Stored eight", "Stored seven", "Heard six"]);
    expect(todayTitle()).toBe("Today · 6 check-ins");
  });

  test("a punch draws the spotlight and its own row; the rows shown and the desk forms are left as they are", async () => {
    const loads = heldLoads();
    renderAs("FRONT_DESK", <AttendancePage />);
    await settle();
    await loads.answer(Array.from({ length: 30 }, (_, n) => checkIn(n, "2025-03-04T07:15:00")));
    renders.avatars = 0;
    renders.hits = 0;
    loads.backend.emit("attendance:punch", punch({ memberId: "m-99", scannedAt: "2025-03-04T09:59:00" }));
    await settle();
    expect(listed()[0]).toBe("Ada Lovelace");
    expect({ avatars: renders.avatars, hits: renders.hits }).toEqual({ avatars: 2, hits: 0 });
  });

  test.each([
    ["an unknown machine user", punch({ kind: "UNKNOWN_USER", memberId: null, memberName: null, scannedAt: "2025-03-04T09:59:00" })],
    ["a member's punch of another day", punch({ scannedAt: "2025-03-03T18:00:00" })],
  ])("%s adds no row to today's list", async (_, heard) => {
    const loads = heldLoads();
    renderAs("FRONT_DESK", <AttendancePage />);
    await settle();
    await loads.answer([checkIn(1, "2025-03-04T07:15:00")]);
    loads.backend.emit("attendance:punch", heard);
    await settle(RELOAD_QUIET_MS);
    expect(listed()).toEqual(["Member 1"]);
    expect(loads.waiting()).toBe(1);
  });

  test("a backlog's punches go in at once, in time order, and the list stays at its cap", async () => {
    const loads = heldLoads();
    renderAs("FRONT_DESK", <AttendancePage />);
    await settle();
    await loads.answer(Array.from({ length: 4990 }, (_, n) => checkIn(n, "2025-03-04T07:15:00")));
    // One batch, oldest first, as a terminal sends its backlog.
    await act(async () => {
      for (let n = 0; n < 3000; n++) {
        const at = `2025-03-04T08:${String(Math.floor(n / 60)).padStart(2, "0")}:${String(n % 60).padStart(2, "0")}`;
        loads.backend.emit("attendance:punch", punch({ memberId: `b-${n}`, memberName: `Backlog ${n}`, scannedAt: at }));
      }
    });
    const first = document.querySelector(".att-today li[data-index='0']")!;
    expect(first.getAttribute("aria-setsize")).toBe("5000");
    expect(first.textContent).toContain("Backlog 2999");
    await settle(RELOAD_QUIET_MS);
    expect(loads.waiting()).toBe(1);
  });
});

describe("Live tab: the day's list reloaded once the door is quiet", () => {
  beforeEach(() => vi.setSystemTime(new Date(2025, 3, 4, 10, 0)));

  // A punch every `gapMs`, `count` of them: the loads of the day's list asked meanwhile, and once the door has been quiet.
  test.each([
    ["a queue at the door, a punch every 400 ms, is reloaded once it is over", 400, 20, 1, 2],
    ["punches a second apart for 45 s are reloaded at the longest wait too", 1000, 45, 2, 3],
    ["punches further apart than the quiet wait are each reloaded", RELOAD_QUIET_MS + 500, 4, 4, 5],
  ])("%s", async (_, gapMs, count, duringStream, afterQuiet) => {
    const backend = fakeBackend({ list_attendance: async () => [] });
    renderAs("FRONT_DESK", <AttendancePage />);
    await settle();
    for (let n = 0; n < count; n++) {
      if (n > 0) await settle(gapMs);
      backend.emit("attendance:punch", punch({ memberId: `m-${n}`, memberName: `Member ${n}`, scannedAt: "2025-04-04T09:59:00" }));
      await settle();
      // Each punch is shown at once, whatever the reload.
      expect(screen.getByRole("heading", { name: `Member ${n}` })).toBeTruthy();
    }
    expect(backend.calls("list_attendance")).toHaveLength(duringStream);
    await settle(RELOAD_QUIET_MS);
    expect(backend.calls("list_attendance")).toHaveLength(afterQuiet);
    await settle(RELOAD_LONGEST_MS);
    expect(backend.calls("list_attendance")).toHaveLength(afterQuiet);
  });

  test("a reload still waiting when the Live tab goes is never asked", async () => {
    const backend = fakeBackend({ list_attendance: async () => [] });
    renderAs("FRONT_DESK", <AttendancePage />);
    await settle();
    backend.emit("attendance:punch", punch({ scannedAt: "2025-04-04T09:59:00" }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "History" }));
    await settle();
    const asked = backend.calls("list_attendance").length;
    await settle(RELOAD_LONGEST_MS);
    expect(backend.calls("list_attendance")).toHaveLength(asked);
  });
});
