import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { Role } from "../kit/types";
import { markGuideSeen, TestApp } from "../shell/testApp";
import { fakeBackend, signedIn } from "../shell/testBackend";
import { type MemberRow, SEARCH_WAIT_MS } from "./MembersPage";
import { FIRST_ROWS, WHOLE_LIST_QUIET_MS } from "./useMemberList";

vi.mock("../kit/shell", async () => (await import("../shell/shellMock")).shellMock());

// The table's body and the filters' plan choice count their renders; they draw as ever.
const renders = vi.hoisted(() => ({ table: 0, filters: 0 }));
vi.mock("../kit/VirtualTableBody", async (importActual) =>
  (await import("../kit/countRenders")).countRenders(
    await importActual<typeof import("../kit/VirtualTableBody")>(),
    "VirtualTableBody",
    () => {
      renders.table++;
    },
  ),
);
vi.mock("../kit/SegmentedControl", async (importActual) =>
  (await import("../kit/countRenders")).countRenders(
    await importActual<typeof import("../kit/SegmentedControl")>(),
    "SegmentedControl",
    () => {
      renders.filters++;
    },
  ),
);

function member(overrides: Partial<MemberRow> = {}): MemberRow {
  return {
    id: "m-1",
    memberCode: "M-0001",
    fullName: "Ada Lovelace",
    phone: "0771234567",
    email: null,
    status: "ACTIVE",
    joinedAt: "2024-01-05",
    planName: "Monthly",
    planEnd: "2024-03-20",
    planState: "EXPIRING",
    amountDue: 0,
    lastVisit: null,
    deviceUserId: null,
    fingerprintStatus: null,
    ...overrides,
  };
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  window.location.hash = "";
});

async function settle() {
  await act(async () => {});
}

type ListArgs = { search?: string; status?: string; plan?: string; limit?: number };

async function showMembers(
  hash: string,
  rows: (args: ListArgs) => Promise<unknown> = () => Promise.resolve([member()]),
  role: Role = "OWNER",
) {
  window.location.hash = hash;
  const backend = fakeBackend({
    app_status: () => Promise.resolve(signedIn(role)),
    list_members: (args) => rows(args as ListArgs),
    save_member: () => Promise.resolve("m-9"),
  });
  markGuideSeen();
  render(<TestApp />);
  await settle();
  const calls = () => backend.calls("list_members").map(([, args]) => args as ListArgs);
  return {
    backend,
    /** Calls for the whole list. */
    listCalls: () => calls().filter((args) => args.limit === undefined),
    /** Calls for the first rows alone. */
    firstRowCalls: () => calls().filter((args) => args.limit !== undefined),
  };
}

const search = () => screen.getByRole("searchbox", { name: "Search members" });
const cells = (row: number) =>
  within(screen.getAllByRole("row")[row + 1])
    .getAllByRole("cell")
    .map((cell) => cell.textContent);

describe("members list", () => {
  test("quick keystrokes make one list_members call 250 ms after the last", async () => {
    const { listCalls, firstRowCalls } = await showMembers("#/members");
    expect(listCalls()).toEqual([{ search: "", status: "ACTIVE", plan: "ALL" }]);
    expect(firstRowCalls()).toEqual([{ search: "", status: "ACTIVE", plan: "ALL", limit: FIRST_ROWS }]);
    expect(document.activeElement).toBe(search());
    for (const text of ["a", "ad", "ada"]) {
      fireEvent.change(search(), { target: { value: text } });
      await act(async () => vi.advanceTimersByTime(120));
    }
    fireEvent.change(search(), { target: { value: "ada " } });
    await act(async () => vi.advanceTimersByTime(249));
    expect(listCalls()).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(1));
    expect(listCalls()).toEqual([
      { search: "", status: "ACTIVE", plan: "ALL" },
      { search: "ada ", status: "ACTIVE", plan: "ALL" },
    ]);
    await act(async () => vi.advanceTimersByTime(1000));
    expect(listCalls()).toHaveLength(2);
    expect(firstRowCalls()).toHaveLength(1);
  });

  test("a link with plan=EXPIRING filters active members; All statuses keeps the plan", async () => {
    const { listCalls } = await showMembers("#/members?plan=EXPIRING&focus=1");
    expect(listCalls()).toEqual([{ search: "", status: "ACTIVE", plan: "EXPIRING" }]);
    expect(screen.getByRole("button", { name: "Expiring soon" }).getAttribute("aria-pressed")).toBe("true");
    const entries = window.history.length;
    fireEvent.change(screen.getByRole("combobox", { name: "Status" }), { target: { value: "ALL" } });
    await settle();
    expect(listCalls().at(-1)).toEqual({ search: "", status: "ALL", plan: "EXPIRING" });
    expect(window.location.hash).toBe("#/members?plan=EXPIRING&status=ALL");
    expect(window.history.length).toBe(entries);
    fireEvent.click(screen.getByRole("button", { name: "No plan" }));
    await settle();
    expect(listCalls().at(-1)).toEqual({ search: "", status: "ALL", plan: "NONE" });
  });

  test.each([
    ["OWNER", true],
    ["FRONT_DESK", true],
    ["TRAINER", false],
  ] as [Role, boolean][])("%s sees the new-member button: %s; ?new=1 opens the dialog anyway", async (role, button) => {
    await showMembers("#/members?new=1", undefined, role);
    expect(screen.queryByRole("button", { name: "+ New member" }) !== null).toBe(button);
    expect(screen.getByRole("dialog", { name: "New member" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(window.location.hash).toBe("#/members");
  });

  test("the columns show the member, plan, due amount, last visit and fingerprint", async () => {
    await showMembers("#/members?status=ALL", () =>
      Promise.resolve([
        member(),
        member({
          id: "m-2",
          memberCode: "M-0002",
          fullName: "Grace Hopper",
          phone: null,
          status: "SUSPENDED",
          planName: null,
          planEnd: null,
          planState: "NONE",
          amountDue: 1500,
          lastVisit: "2024-03-16T07:05:00Z",
          deviceUserId: "12",
          fingerprintStatus: "FAILED",
        }),
      ]),
    );
    expect(screen.getByText("2 shown")).toBeTruthy();
    expect(screen.getAllByRole("columnheader").map((h) => h.textContent)).toEqual([
      "Member", "Phone", "Plan", "Ends", "Due", "Last visit", "Fingerprint",
    ]);
    expect(cells(0)).toEqual(["Ada LovelaceM-0001", "0771234567", "Monthly", "Mar 20, 2024", "—", "—", "—"]);
    const second = cells(1);
    expect(second.slice(0, 5)).toEqual(["Grace HopperM-0002 · suspended", "—", "No plan", "—", "1,500.00"]);
    expect(second[5]).not.toBe("—");
    expect(second[6]).toBe("#12");
    const table = within(screen.getByRole("table"));
    expect(table.getByText("#12").className).toContain("tone-danger");
    expect(table.getByText("No plan").className).toContain("tone-neutral");
    expect(table.getByText("Monthly").className).toContain("tone-warning");
    expect(table.getByText("1,500.00").className).toBe("due-amount");
  });

  test.each([
    ["PENDING", "tone-warning"],
    ["ENROLLED", "tone-success"],
    ["LINKED", "tone-success"],
  ])("a fingerprint %s shows as %s", async (status, tone) => {
    await showMembers("#/members", () => Promise.resolve([member({ deviceUserId: "4", fingerprintStatus: status })]));
    expect(screen.getByText("#4").className).toContain(tone);
  });

  test("no rows show the empty state; a failure keeps the rows and shows its text", async () => {
    let answer: () => Promise<unknown> = () => Promise.resolve([]);
    await showMembers("#/members", () => answer());
    expect(screen.getByText("No members match these filters.")).toBeTruthy();
    expect(screen.getByText("0 shown")).toBeTruthy();
    answer = () => Promise.resolve([member()]);
    fireEvent.click(screen.getByRole("button", { name: "Active" }));
    await settle();
    expect(screen.queryByText("No members match these filters.")).toBeNull();
    answer = () => Promise.reject("Database error: disk I/O error");
    fireEvent.click(screen.getByRole("button", { name: "Expired" }));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Database error: disk I/O error");
    expect(screen.getByText("Ada Lovelace")).toBeTruthy();
  });

  test("a row opens the member's profile", async () => {
    await showMembers("#/members");
    fireEvent.click(screen.getByText("Ada Lovelace"));
    await settle();
    expect(window.location.hash).toBe("#/members/m-1");
  });

  test.each([
    ["named keys", { key: "ArrowDown" }, { key: "Enter" }],
    ["keys the desktop sends unnamed", { key: "Unidentified", code: "ArrowDown", keyCode: 40 }, { key: "Unidentified", code: "Enter", keyCode: 13 }],
  ])("Down in the search moves to the first result and Enter opens it (%s)", async (_, down, enter) => {
    await showMembers("#/members", () => Promise.resolve([member(), member({ id: "m-2", fullName: "Grace Hopper" })]));
    expect(document.activeElement).toBe(search());
    fireEvent.keyDown(search(), down);
    expect(document.activeElement?.textContent).toContain("Ada Lovelace");
    fireEvent.keyDown(document.activeElement!, down);
    await settle();
    expect(document.activeElement?.textContent).toContain("Grace Hopper");
    fireEvent.keyDown(document.activeElement!, enter);
    await settle();
    expect(window.location.hash).toBe("#/members/m-2");
  });

  test("Down in the search with no results leaves the focus in the search", async () => {
    await showMembers("#/members", () => Promise.resolve([]));
    fireEvent.keyDown(search(), { key: "ArrowDown" });
    expect(document.activeElement).toBe(search());
  });

  test("a saved new member closes the dialog, reloads the list and opens the profile", async () => {
    const { listCalls } = await showMembers("#/members");
    const before = listCalls().length;
    fireEvent.click(screen.getByRole("button", { name: "+ New member" }));
    fireEvent.change(screen.getByLabelText("Full name"), { target: { value: "Grace Hopper" } });
    fireEvent.click(screen.getByRole("button", { name: "Save member" }));
    await settle();
    expect(window.location.hash).toBe("#/members/m-9");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(listCalls().length).toBeGreaterThan(before);
  });
});

describe("a key in the search", () => {
  test("redraws the search box alone: the table and the filters draw only once the wait has passed, and no layout is read per key", async () => {
    let answer: (rows: MemberRow[]) => void = () => {};
    const { listCalls } = await showMembers("#/members", (args) =>
      args.search ? new Promise((resolve) => (answer = resolve)) : Promise.resolve([member(), member({ id: "m-2", fullName: "Grace Hopper" })]),
    );
    // Found before the count starts: the query itself reads styles.
    const box = search() as HTMLInputElement;
    renders.table = 0;
    renders.filters = 0;
    const layoutReads = [
      vi.spyOn(Element.prototype, "getBoundingClientRect"),
      vi.spyOn(Element.prototype, "getClientRects"),
      vi.spyOn(window, "getComputedStyle"),
    ];
    try {
      for (const text of ["g", "gr", "gra", "grac", "grace"]) {
        fireEvent.change(box, { target: { value: text } });
        await act(async () => vi.advanceTimersByTime(100));
      }
      expect(box.value).toBe("grace");
      expect({ ...renders }).toEqual({ table: 0, filters: 0 });
      for (const read of layoutReads) expect(read).not.toHaveBeenCalled();
    } finally {
      for (const read of layoutReads) read.mockRestore();
    }

    await act(async () => vi.advanceTimersByTime(150));
    expect(listCalls().at(-1)).toEqual({ search: "grace", status: "ACTIVE", plan: "ALL" });
    // The sent text, then its load starting: once for the five keys, not once a key.
    expect(renders.table).toBeLessThanOrEqual(2);
    expect(renders.filters).toBeLessThanOrEqual(2);
    await act(async () => answer([member({ id: "m-2", fullName: "Grace Hopper" })]));
    expect(renders.table).toBeGreaterThanOrEqual(1);
    expect(renders.table).toBeLessThanOrEqual(3);
    expect(screen.getByText("1 shown")).toBeTruthy();
    expect(document.activeElement).toBe(box);
  });
});

describe("a long members list", () => {
  const many = (count: number, prefix = "Member") =>
    Array.from({ length: count }, (_, n) =>
      member({ id: `m-${n}`, memberCode: `M-${String(n).padStart(5, "0")}`, fullName: `${prefix} ${String(n).padStart(5, "0")}` }),
    );
  const table = () => screen.getByRole("table");
  const bodyRows = () => [...table().querySelectorAll("tbody tr:not(.virtual-gap)")] as HTMLElement[];
  const focusedRow = () => (document.activeElement as HTMLElement).getAttribute("aria-rowindex");

  test("5,000 members draw a bounded number of rows and count all of them", async () => {
    await showMembers("#/members", () => Promise.resolve(many(5000)));
    expect(screen.getByText("5000 shown")).toBeTruthy();
    expect(table().getAttribute("aria-rowcount")).toBe("5001");
    expect(bodyRows().length).toBeGreaterThan(5);
    expect(bodyRows().length).toBeLessThan(80);
    expect(bodyRows()[0].getAttribute("aria-rowindex")).toBe("2");
  });

  test("keys page through every row, Enter opens the focused one, and one row at a time takes Tab", async () => {
    await showMembers("#/members", () => Promise.resolve(many(5000)));
    const first = bodyRows()[0];
    expect(bodyRows().filter((row) => row.tabIndex === 0)).toEqual([first]);
    act(() => first.focus());
    fireEvent.keyDown(first, { key: "ArrowDown" });
    await settle();
    expect(focusedRow()).toBe("3");
    fireEvent.keyDown(document.activeElement!, { key: "PageDown" });
    await settle();
    const paged = Number(focusedRow());
    expect(paged).toBeGreaterThan(4);
    fireEvent.keyDown(document.activeElement!, { key: "PageUp" });
    await settle();
    expect(focusedRow()).toBe("3");
    fireEvent.keyDown(document.activeElement!, { key: "End" });
    await settle();
    expect(focusedRow()).toBe("5001");
    expect(document.activeElement!.textContent).toContain("Member 04999");
    expect(bodyRows().length).toBeLessThan(80);
    fireEvent.keyDown(document.activeElement!, { key: "Enter" });
    await settle();
    expect(window.location.hash).toBe("#/members/m-4999");
  });

  test("a search finds a member among 5,000 and the answer for older text never replaces it", async () => {
    const answers: Record<string, (rows: MemberRow[]) => void> = {};
    await showMembers("#/members", () => Promise.resolve(many(5000)));
    const { invoke } = await import("../kit/shell");
    vi.mocked(invoke).mockImplementation(((command: string, args: { search?: string } = {}) => {
      if (command !== "list_members") return Promise.resolve(null);
      return new Promise((resolve) => (answers[args.search ?? ""] = resolve));
    }) as never);
    fireEvent.change(search(), { target: { value: "Memb" } });
    await act(async () => vi.advanceTimersByTime(250));
    fireEvent.change(search(), { target: { value: "Member 04321" } });
    await act(async () => vi.advanceTimersByTime(250));
    // The newer text waits for the older answer rather than running beside it.
    expect(Object.keys(answers)).toEqual(["Memb"]);
    await act(async () => answers["Memb"](many(3, "Stale")));
    expect(Object.keys(answers)).toEqual(["Memb", "Member 04321"]);
    expect(screen.queryByText(/^Stale/)).toBeNull();
    await act(async () => answers["Member 04321"]([member({ id: "m-4321", fullName: "Member 04321" })]));
    expect(bodyRows().map((row) => row.querySelector(".member-name")!.textContent)).toEqual(["Member 04321"]);
    expect(screen.getByText("1 shown")).toBeTruthy();
  });
});

describe("the first rows on opening", () => {
  const named = (count: number, prefix: string) =>
    Array.from({ length: count }, (_, n) => member({ id: `${prefix}-${n}`, fullName: `${prefix} ${String(n).padStart(4, "0")}` }));
  const drawnNames = () =>
    [...screen.getByRole("table").querySelectorAll("tbody .member-name")].map((cell) => cell.textContent);

  // Answers held until a test lets them go: the whole list and the first rows apart.
  function heldAnswers() {
    const whole: ((rows: MemberRow[] | string) => void)[] = [];
    const first: ((rows: MemberRow[]) => void)[] = [];
    const answer = (args: ListArgs) =>
      new Promise<unknown>((resolve, reject) => {
        if (args.limit !== undefined) first.push(resolve);
        else whole.push((rows) => (typeof rows === "string" ? reject(rows) : resolve(rows)));
      });
    return { whole, first, answer };
  }

  test("stand in, uncounted, until the whole list answers", async () => {
    const held = heldAnswers();
    const { listCalls, firstRowCalls } = await showMembers("#/members?plan=EXPIRING", held.answer);
    expect(firstRowCalls()).toEqual([{ search: "", status: "ACTIVE", plan: "EXPIRING", limit: FIRST_ROWS }]);
    expect(listCalls()).toEqual([{ search: "", status: "ACTIVE", plan: "EXPIRING" }]);

    await act(async () => held.first[0](named(FIRST_ROWS, "Ann")));
    expect(drawnNames()[0]).toBe("Ann 0000");
    expect(screen.getByText("Loading…")).toBeTruthy();
    expect(screen.getByRole("table").getAttribute("aria-rowcount")).toBe("-1");
    expect(screen.queryByText(`${FIRST_ROWS} shown`)).toBeNull();

    await act(async () => held.whole[0](named(3000, "Ann")));
    expect(screen.getByText("3000 shown")).toBeTruthy();
    expect(screen.getByRole("table").getAttribute("aria-rowcount")).toBe("3001");
    expect(drawnNames()[0]).toBe("Ann 0000");
  });

  test("a late answer of the first rows changes nothing", async () => {
    const held = heldAnswers();
    await showMembers("#/members", held.answer);
    await act(async () => held.whole[0](named(2, "Whole")));
    await act(async () => held.first[0](named(5, "Late")));
    expect(drawnNames()).toEqual(["Whole 0000", "Whole 0001"]);
    expect(screen.getByText("2 shown")).toBeTruthy();
  });

  test("when the whole list fails they go, and its text shows", async () => {
    const held = heldAnswers();
    await showMembers("#/members", held.answer);
    await act(async () => held.first[0](named(4, "Ann")));
    expect(drawnNames()).toHaveLength(4);
    await act(async () => held.whole[0]("Database error: disk I/O error"));
    expect(screen.getByRole("alert").textContent).toBe("Database error: disk I/O error");
    expect(drawnNames()).toEqual([]);
  });

  test("they never stand in for other filters, and later changes ask for the whole list alone", async () => {
    const held = heldAnswers();
    const { listCalls, firstRowCalls } = await showMembers("#/members", held.answer);
    fireEvent.click(screen.getByRole("button", { name: "Expired" }));
    await settle();
    await act(async () => held.first[0](named(4, "Active")));
    expect(drawnNames()).toEqual([]);
    expect(screen.getByText("Loading…")).toBeTruthy();
    // The change waits for the load before it; it never asks for first rows again.
    await act(async () => held.whole[0](named(4, "Active")));
    await act(async () => held.whole[1](named(1, "Expired")));
    expect(drawnNames()).toEqual(["Expired 0000"]);
    expect(firstRowCalls()).toHaveLength(1);
    expect(listCalls().map((args) => args.plan)).toEqual(["ALL", "EXPIRED"]);
  });
});

describe("the table while a search is sent", () => {
  // A draw of the rows shown, with their layout read, landed under the keys that followed.
  test("the text sent and its load starting leave the table as it is; the answer's rows draw it", async () => {
    let answer: (rows: MemberRow[]) => void = () => {};
    let asked = 0;
    await showMembers("#/members", () =>
      asked++ < 2 ? Promise.resolve([member()]) : new Promise((resolve) => (answer = resolve)),
    );
    fireEvent.change(search(), { target: { value: "grace" } });
    renders.table = 0;
    await act(async () => vi.advanceTimersByTime(SEARCH_WAIT_MS));
    expect(screen.getByText("Ada Lovelace")).toBeTruthy();
    expect(renders.table).toBe(0);
    await act(async () => answer([member({ id: "m-2", fullName: "Grace Hopper" })]));
    expect(renders.table).toBeGreaterThanOrEqual(1);
    expect(screen.getByText("Grace Hopper")).toBeTruthy();
    expect(screen.queryByText("Ada Lovelace")).toBeNull();
  });
});

describe("a cleared search at a large gym", () => {
  const named = (count: number, prefix: string) =>
    Array.from({ length: count }, (_, n) => member({ id: `${prefix}-${n}`, fullName: `${prefix} ${String(n).padStart(4, "0")}` }));
  const drawnNames = () =>
    [...screen.getByRole("table").querySelectorAll("tbody .member-name")].map((cell) => cell.textContent);
  const answer = ({ search: text, limit }: ListArgs) =>
    Promise.resolve(limit !== undefined ? named(limit, "First") : text === "" ? named(5000, "Whole") : named(2, `Found ${text}`));

  /** Searches "kasun", then empties the box as Ctrl+A and BackSpace do, and lets the search's wait pass. */
  async function clearAfterSearch(rows = answer) {
    const shown = await showMembers("#/members", rows);
    fireEvent.change(search(), { target: { value: "kasun" } });
    await act(async () => vi.advanceTimersByTime(SEARCH_WAIT_MS));
    expect(drawnNames()).toEqual(["Found kasun 0000", "Found kasun 0001"]);
    fireEvent.change(search(), { target: { value: "" } });
    await act(async () => vi.advanceTimersByTime(SEARCH_WAIT_MS));
    return shown;
  }

  test("shows the first rows at once, and the whole list once the box has stayed untouched", async () => {
    const { listCalls, firstRowCalls } = await clearAfterSearch();
    expect(firstRowCalls().at(-1)).toEqual({ search: "", status: "ACTIVE", plan: "ALL", limit: FIRST_ROWS });
    expect(drawnNames()[0]).toBe("First 0000");
    expect(screen.getByText("Loading…")).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(WHOLE_LIST_QUIET_MS - SEARCH_WAIT_MS - 1));
    expect(listCalls().at(-1)).toEqual({ search: "kasun", status: "ACTIVE", plan: "ALL" });
    await act(async () => vi.advanceTimersByTime(1));
    expect(listCalls().at(-1)).toEqual({ search: "", status: "ACTIVE", plan: "ALL" });
    expect(screen.getByText("5000 shown")).toBeTruthy();
    expect(drawnNames()[0]).toBe("Whole 0000");
  });

  // The whole list arriving as the next name is typed held its keys back.
  test("typing the next name after a short pause searches that name and never asks for the whole list", async () => {
    const { listCalls } = await clearAfterSearch();
    await act(async () => vi.advanceTimersByTime(400 - SEARCH_WAIT_MS));
    for (const text of ["P", "Pe", "Per", "Pere", "Perer", "Perera"]) {
      fireEvent.change(search(), { target: { value: text } });
      await act(async () => vi.advanceTimersByTime(60));
    }
    await act(async () => vi.advanceTimersByTime(WHOLE_LIST_QUIET_MS * 2));
    expect(listCalls().map((args) => args.search)).toEqual(["", "kasun", "Perera"]);
    expect(drawnNames()).toEqual(["Found Perera 0000", "Found Perera 0001"]);
    expect(screen.getByText("2 shown")).toBeTruthy();
  });

  test("while the next name's search is answered, the first rows stay: the search before the clear never shows again", async () => {
    let answerPerera: () => void = () => {};
    await clearAfterSearch((args) =>
      args.search === "Perera" && args.limit === undefined
        ? new Promise((resolve) => (answerPerera = () => resolve(named(2, "Found Perera"))))
        : answer(args),
    );
    expect(drawnNames()[0]).toBe("First 0000");
    fireEvent.change(search(), { target: { value: "Perera" } });
    await act(async () => vi.advanceTimersByTime(SEARCH_WAIT_MS));
    expect(drawnNames()[0]).toBe("First 0000");
    expect(drawnNames()).not.toContain("Found kasun 0000");
    expect(screen.getByText("Loading…")).toBeTruthy();
    await act(async () => answerPerera());
    expect(drawnNames()).toEqual(["Found Perera 0000", "Found Perera 0001"]);
  });

  // Drawn then, they landed under the typist's first keys.
  test("first rows that come back once the next name is being typed are never drawn", async () => {
    const heldFirstRows: (() => void)[] = [];
    // The first rows of the search cleared after "kasun" are held.
    let searched = false;
    await clearAfterSearch((args) => {
      searched ||= args.search === "kasun";
      if (!searched || args.limit === undefined) return answer(args);
      return new Promise((resolve) => heldFirstRows.push(() => resolve(named(FIRST_ROWS, "Cleared"))));
    });
    expect(heldFirstRows).toHaveLength(1);
    fireEvent.change(search(), { target: { value: "P" } });
    renders.table = 0;
    await act(async () => heldFirstRows.shift()!());
    expect(renders.table).toBe(0);
    expect(drawnNames()).not.toContain("Cleared 0000");
    for (const text of ["Pe", "Per", "Pere", "Perer", "Perera"]) {
      fireEvent.change(search(), { target: { value: text } });
      await act(async () => vi.advanceTimersByTime(60));
    }
    await act(async () => vi.advanceTimersByTime(SEARCH_WAIT_MS));
    expect(drawnNames()).toEqual(["Found Perera 0000", "Found Perera 0001"]);
  });
});
