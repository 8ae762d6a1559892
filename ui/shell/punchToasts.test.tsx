import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import type { PunchNotice as PunchEvent } from "../kit/types";
import { fakeBackend, signedIn } from "./testBackend";
import { markGuideSeen, TestApp } from "./testApp";
import { BURST_WINDOW_MS } from "./punchToasts";

vi.mock("../kit/shell", async () => (await import("./shellMock")).shellMock());

const punch = (fields: Partial<PunchEvent>): PunchEvent => ({
  kind: "CHECKED_IN",
  memberName: null,
  accessStatus: null,
  staffName: null,
  deviceUserId: null,
  ...fields,
});

beforeEach(() => {
  markGuideSeen();
  window.location.hash = "";
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function emitPunch(event: PunchEvent) {
  const backend = fakeBackend({ app_status: () => Promise.resolve(signedIn("TRAINER")) });
  render(<TestApp />);
  await act(async () => {});
  await act(async () => backend.emit("attendance:punch", event));
  return screen.queryAllByRole("status").filter((element) => element.classList.contains("toast"));
}

test.each([
  ["an allowed check-in", { memberName: "Ama Perera", accessStatus: "OK" }, "tone-success", "Checked in", "Ama Perera checked in."],
  [
    "a check-in without a plan",
    { memberName: "Ama Perera", accessStatus: "NO_ACTIVE_PLAN" },
    "tone-warning",
    "Please check",
    "Ama Perera checked in, but: No active plan.",
  ],
  [
    "a suspended member",
    { memberName: "Ama Perera", accessStatus: "MEMBER_SUSPENDED" },
    "tone-warning",
    "Please check",
    "Ama Perera checked in, but: Suspended.",
  ],
  ["a staff scan", { kind: "STAFF", staffName: "Sunil Silva" }, "tone-info", "Staff attendance", "Sunil Silva scanned in or out."],
  [
    "an unlinked machine user",
    { kind: "UNKNOWN_USER", deviceUserId: "10005" },
    "tone-warning",
    "Unknown fingerprint",
    "Machine user #10005 isn't linked to a member. Link it on the Fingerprint page.",
  ],
] as const)("%s", async (_, fields, tone, title, text) => {
  const toasts = await emitPunch(punch(fields as Partial<PunchEvent>));
  expect(toasts).toHaveLength(1);
  expect(toasts[0].classList.contains(tone)).toBe(true);
  expect(toasts[0].querySelector("strong")?.textContent).toBe(title);
  expect(toasts[0].querySelector(".toast-body span")?.textContent).toBe(text);
});

test("a repeated scan shows nothing", async () => {
  expect(await emitPunch(punch({ kind: "DUPLICATE", memberName: "Ama Perera", accessStatus: "OK" }))).toEqual([]);
});

const toastTexts = () =>
  [...document.querySelectorAll(".toast .toast-body span")].map((element) => element.textContent);

const checkedIn = (n: number) => punch({ memberName: `Member ${n}`, accessStatus: "OK" });
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

// The burst's windows run on a fake clock, so a slow machine cannot end one early.
async function showWorkspace() {
  vi.useFakeTimers();
  const backend = fakeBackend({ app_status: () => Promise.resolve(signedIn("TRAINER")) });
  render(<TestApp />);
  await act(async () => {});
  return backend;
}

// The stack shows four toasts: the first punch's, then what the burst's end adds.
test.each([
  ["two punches", 2, ["Member 1 checked in.", "Member 2 checked in."]],
  ["as many as the stack shows", 4, ["Member 1 checked in.", "Member 2 checked in.", "Member 3 checked in.", "Member 4 checked in."]],
  ["one more than the stack shows", 5, ["Member 1 checked in.", "2 more punches arrived at once: 2 check-ins.", "Member 4 checked in.", "Member 5 checked in."]],
  ["two more than the stack shows", 6, ["Member 1 checked in.", "3 more punches arrived at once: 3 check-ins.", "Member 5 checked in.", "Member 6 checked in."]],
  ["a thousand", 1000, ["Member 1 checked in.", "997 more punches arrived at once: 997 check-ins.", "Member 999 checked in.", "Member 1000 checked in."]],
])("a burst of %s shows the first at once, then every punch left fits or is counted", async (_, size, expected) => {
  const backend = await showWorkspace();
  await act(async () => {
    for (let n = 1; n <= size; n++) backend.emit("attendance:punch", checkedIn(n));
  });
  expect(toastTexts()).toEqual(["Member 1 checked in."]);
  await wait(400);
  expect(toastTexts()).toEqual(expected);
});

test("a backlog arriving over several windows is summed up window by window", async () => {
  const backend = await showWorkspace();
  let n = 0;
  for (let batch = 0; batch < 8; batch++) {
    await act(async () => {
      for (let i = 0; i < 50; i++) backend.emit("attendance:punch", checkedIn(++n));
    });
    await wait(100);
  }
  await wait(400);
  // The last window held the last two batches; the stack keeps its count and newest punches.
  expect(toastTexts()).toEqual([
    "97 more punches arrived at once: 97 check-ins.",
    "Member 398 checked in.",
    "Member 399 checked in.",
    "Member 400 checked in.",
  ]);
});

/**
 * Follows the stack every few milliseconds of the fake clock while punches
 * arrive `apart` ms from each other, and answers, per punch, how long after
 * its arrival it was first on screen: as its own toast, or counted in a
 * summary that appeared after it arrived.
 */
async function timesUntilSeen(count: number, apart: number): Promise<number[]> {
  const backend = await showWorkspace();
  const STEP = 5;
  const arrived: number[] = [];
  const seenAt = new Map<number, number>();
  const summaries = new WeakSet<Element>();
  let counted = 0;
  let now = 0;
  const look = () => {
    for (const toast of document.querySelectorAll(".toast .toast-body span")) {
      const own = /^Member (\d+) checked in\.$/.exec(toast.textContent ?? "");
      if (own && !seenAt.has(Number(own[1]))) seenAt.set(Number(own[1]), now);
      const summed = /^(\d+) more punches arrived at once/.exec(toast.textContent ?? "");
      if (summed && !summaries.has(toast)) {
        summaries.add(toast);
        counted += Number(summed[1]);
      }
    }
    // A count stands for punches already arrived and not yet on screen, oldest first.
    for (const [index, at] of arrived.entries()) {
      if (counted === 0) break;
      if (!seenAt.has(index + 1) && at <= now) {
        seenAt.set(index + 1, now);
        counted--;
      }
    }
  };
  for (let n = 1; n <= count; n++) {
    arrived.push(now);
    await act(async () => backend.emit("attendance:punch", checkedIn(n)));
    for (let step = 0; step < apart || (n === count && step < 1000); step += STEP) {
      look();
      await wait(STEP);
      now += STEP;
    }
    look();
  }
  return arrived.map((at, index) => (seenAt.get(index + 1) ?? Infinity) - at);
}

// Uploads of one punch each, one after the other: folded or not, none waits past one window.
test.each([
  ["eight, 150 ms apart", 8, 150],
  ["eight, 165 ms apart", 8, 165],
  ["thirty, 100 ms apart", 30, 100],
  ["sixty, 20 ms apart", 60, 20],
])("a stream of %s: every punch is on screen within one window of its arrival", async (_, count, apart) => {
  const waits = await timesUntilSeen(count, apart);
  expect(waits.filter((waited) => waited > BURST_WINDOW_MS)).toEqual([]);
});

test("punches further apart than the burst window are each shown at once", async () => {
  const backend = await showWorkspace();
  await act(async () => backend.emit("attendance:punch", punch({ memberName: "Ama", accessStatus: "OK" })));
  await wait(400);
  await act(async () => backend.emit("attendance:punch", punch({ memberName: "Kasun", accessStatus: "OK" })));
  expect(toastTexts()).toEqual(["Ama checked in.", "Kasun checked in."]);
});

const unknown = (n: number) => punch({ kind: "UNKNOWN_USER", deviceUserId: String(n) });
const noPlan = (name: string) => punch({ memberName: name, accessStatus: "NO_ACTIVE_PLAN" });
const staff = (name: string) => punch({ kind: "STAFF", staffName: name });
const unknownText = (n: number) => `Machine user #${n} isn't linked to a member. Link it on the Fingerprint page.`;

// What matters most takes the stack's places: a problem is never counted away while good news is shown.
test.each([
  [
    "a check-in, one without a plan and three unknown users: every problem, the first check-in gives way",
    [checkedIn(1), noPlan("Ama"), unknown(901), unknown(902), unknown(903)],
    ["Ama checked in, but: No active plan.", unknownText(901), unknownText(902), unknownText(903)],
  ],
  [
    "a check-in, three problems and one more check-in: all four fit once the first check-in gives way",
    [checkedIn(1), noPlan("Ama"), unknown(901), unknown(902), checkedIn(2)],
    ["Ama checked in, but: No active plan.", unknownText(901), unknownText(902), "Member 2 checked in."],
  ],
  [
    "problems among good news: the problems shown, the good news counted",
    [checkedIn(1), checkedIn(2), noPlan("Ama"), checkedIn(3), unknown(901), staff("Sunil")],
    ["Member 1 checked in.", "3 more punches arrived at once: 2 check-ins, 1 staff scan.", "Ama checked in, but: No active plan.", unknownText(901)],
  ],
  [
    "more problems than places: the newest problems shown, the rest counted by what they are",
    [checkedIn(1), noPlan("Ama"), unknown(901), checkedIn(2), unknown(902), unknown(903), unknown(904)],
    ["3 more punches arrived at once: 1 check-in to check, 1 unknown fingerprint, 1 check-in.", unknownText(902), unknownText(903), unknownText(904)],
  ],
  [
    "a first problem keeps its place",
    [unknown(900), checkedIn(1), checkedIn(2), unknown(901), unknown(902), unknown(903)],
    [unknownText(900), "3 more punches arrived at once: 2 check-ins, 1 unknown fingerprint.", unknownText(902), unknownText(903)],
  ],
] as const)("a burst of %s", async (_, punches, expected) => {
  const backend = await showWorkspace();
  await act(async () => {
    for (const each of punches) backend.emit("attendance:punch", each);
  });
  await wait(400);
  expect(toastTexts()).toEqual(expected);
});
