import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import type { PunchNotice as PunchEvent } from "../kit/types";
import { fakeBackend, signedIn } from "./testBackend";
import { markGuideSeen, TestApp } from "./testApp";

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
afterEach(cleanup);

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

test("a burst shows the first punch, then the newest few and a count of the rest", async () => {
  const backend = fakeBackend({ app_status: () => Promise.resolve(signedIn("TRAINER")) });
  render(<TestApp />);
  await act(async () => {});
  await act(async () => {
    for (let n = 1; n <= 1000; n++) backend.emit("attendance:punch", punch({ memberName: `Member ${n}`, accessStatus: "OK" }));
  });
  expect(toastTexts()).toEqual(["Member 1 checked in."]);
  await act(() => new Promise((done) => setTimeout(done, 400)));
  expect(toastTexts()).toEqual([
    "996 more punches arrived at once.",
    "Member 998 checked in.",
    "Member 999 checked in.",
    "Member 1000 checked in.",
  ]);
});

test("punches further apart than the burst window are each shown at once", async () => {
  const backend = fakeBackend({ app_status: () => Promise.resolve(signedIn("TRAINER")) });
  render(<TestApp />);
  await act(async () => {});
  await act(async () => backend.emit("attendance:punch", punch({ memberName: "Ama", accessStatus: "OK" })));
  await act(() => new Promise((done) => setTimeout(done, 400)));
  await act(async () => backend.emit("attendance:punch", punch({ memberName: "Kasun", accessStatus: "OK" })));
  expect(toastTexts()).toEqual(["Ama checked in.", "Kasun checked in."]);
});
