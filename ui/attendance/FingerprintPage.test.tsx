import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { Role } from "../kit";
import { fakeBackend } from "../shell/testBackend";
import { FingerprintPage } from "./FingerprintPage";
import { renderAs, settle } from "./testRender";
import type { DeviceCommandRow, DeviceRow, Overview } from "./types";

vi.mock("../kit/shell", async () => (await import("../shell/shellMock")).shellMock());

const NOW = new Date("2025-03-04T10:00:00Z");
const minutesAgo = (minutes: number) => new Date(NOW.getTime() - minutes * 60_000).toISOString();

const device = (over: Partial<DeviceRow>): DeviceRow => ({
  id: "d-1",
  serialNumber: "ABC123",
  name: "Front door",
  lastSeenAt: minutesAgo(1),
  lastIp: "192.168.1.50",
  accepted: true,
  waitingIp: null,
  ...over,
});

const overview = (over: Partial<Overview> = {}): Overview => ({
  status: { state: "RUNNING", port: 3000, message: "Listening on port 3000", startedAt: null },
  lanAddress: "192.168.1.10",
  devices: [],
  pendingCommands: 0,
  enrolledMembers: 0,
  ...over,
});

const command = (over: Partial<DeviceCommandRow>): DeviceCommandRow => ({
  id: 1,
  deviceSerial: "ABC123",
  deviceUserId: "10001",
  memberName: "Ada Lovelace",
  commandType: "ENROLL_FP",
  status: "PENDING",
  attempts: 0,
  returnCode: null,
  createdAt: "2025-03-04T09:00:00Z",
  completedAt: null,
  ...over,
});

function backendWith(answers: Parameters<typeof fakeBackend>[0]) {
  return fakeBackend({ unknown_punches: async () => [], list_device_commands: async () => [], ...answers });
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW, shouldAdvanceTime: false });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const rowOf = (text: string) => screen.getByText(text).closest("tr")!;

describe("machines card", () => {
  test.each([
    ["2 minutes ago", minutesAgo(2), "online", "tone-success"],
    ["4 minutes ago", minutesAgo(4), "not seen recently", "tone-warning"],
    ["never", null, "not seen recently", "tone-warning"],
  ])("a terminal last seen %s shows %s", async (_, lastSeenAt, badge, tone) => {
    backendWith({ gateway_overview: async () => overview({ devices: [device({ lastSeenAt })] }) });
    renderAs("OWNER", <FingerprintPage />);
    await settle();
    const cell = within(rowOf("Front door")).getByText(badge);
    expect(cell.className).toContain(tone);
  });

  test.each([
    ["OWNER", true],
    ["MANAGER", true],
    ["FRONT_DESK", false],
  ] as [Role, boolean][])("a terminal waiting for acceptance, seen by %s: badge, address, text; Accept and Dismiss only for managers", async (role, canAccept) => {
    const backend = backendWith({
      gateway_overview: async () =>
        overview({ devices: [device({ id: "d-9", name: "Back door", accepted: false, lastSeenAt: minutesAgo(1), lastIp: "10.0.0.7", waitingIp: "10.0.0.7" })] }),
    });
    renderAs(role, <FingerprintPage />);
    await settle();
    const row = within(rowOf("Back door"));
    // Seen a minute ago, yet its scans are refused: the waiting badge only.
    expect(row.getByText("Waiting for acceptance").className).toContain("tone-warning");
    expect(row.queryByText("online")).toBeNull();
    expect(row.queryByText("not seen recently")).toBeNull();
    expect(row.getByText("Address 10.0.0.7")).toBeTruthy();
    expect(row.getByText("Punches from this terminal are refused until it is accepted.")).toBeTruthy();
    expect(row.queryByRole("button", { name: "Accept" }) !== null).toBe(canAccept);
    expect(row.queryByRole("button", { name: "Dismiss" }) !== null).toBe(canAccept);
    expect(row.queryByRole("button", { name: "Rename" }) !== null).toBe(canAccept);
    expect(screen.queryByRole("button", { name: "Restart gateway" }) !== null).toBe(canAccept);
    if (!canAccept) return;
    fireEvent.click(row.getByRole("button", { name: "Accept" }));
    await settle();
    expect(backend.calls("accept_device")).toEqual([["accept_device", { id: "d-9", address: "10.0.0.7" }]]);
    expect(backend.calls("gateway_overview")).toHaveLength(2);
  });

  test("an accepted terminal shows no acceptance block", async () => {
    backendWith({ gateway_overview: async () => overview({ devices: [device({})] }) });
    renderAs("OWNER", <FingerprintPage />);
    await settle();
    expect(screen.queryByText("Waiting for acceptance")).toBeNull();
    expect(screen.queryByRole("button", { name: "Accept" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Dismiss" })).toBeNull();
  });

  test("Dismiss is quiet, asks first and says how long it lasts, then takes the waiting terminal off by its id", async () => {
    const backend = backendWith({
      gateway_overview: async () =>
        overview({
          devices: [
            device({ id: "d-9", name: "Back door", serialNumber: "FAKE01", accepted: false, waitingIp: "10.0.0.7" }),
            device({ id: "d-1", name: "Front door" }),
          ],
        }),
    });
    renderAs("MANAGER", <FingerprintPage />);
    await settle();
    const row = within(rowOf("Back door"));
    const dismiss = row.getByRole("button", { name: "Dismiss" });
    expect(dismiss.className).not.toContain("button-primary");
    expect(dismiss.className).toContain("button-danger");
    expect(row.getByRole("button", { name: "Accept" }).className).toContain("button-primary");

    fireEvent.click(dismiss);
    await settle();
    const dialog = within(screen.getByRole("dialog"));
    expect(dialog.getByText("Dismiss this machine?")).toBeTruthy();
    expect(
      dialog.getByText(
        "Back door (FAKE01) leaves the list. While it keeps calling from 10.0.0.7 it stays off the list, and its punches stay refused, until Ombrelin is restarted.",
      ),
    ).toBeTruthy();
    fireEvent.click(dialog.getByRole("button", { name: "Cancel" }));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(backend.calls("dismiss_device")).toEqual([]);

    fireEvent.click(row.getByRole("button", { name: "Dismiss" }));
    await settle();
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Dismiss" }));
    await settle();
    expect(backend.calls("dismiss_device")).toEqual([["dismiss_device", { id: "d-9" }]]);
    expect(backend.calls("accept_device")).toEqual([]);
    expect(backend.calls("gateway_overview")).toHaveLength(2);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  test("a refused dismissal shows the back end's text in the page alert", async () => {
    const refusal = "This machine is accepted and cannot be dismissed.";
    backendWith({
      gateway_overview: async () => overview({ devices: [device({ accepted: false, waitingIp: "10.0.0.7" })] }),
      dismiss_device: () => Promise.reject(refusal),
    });
    renderAs("OWNER", <FingerprintPage />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    await settle();
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Dismiss" }));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe(refusal);
  });

  test("a refused acceptance shows the back end's text in the page alert and the list as it is now", async () => {
    const refusal = "This machine is not waiting for acceptance at that address. Check the address shown and accept it again.";
    const backend = backendWith({
      gateway_overview: async () => overview({ devices: [device({ accepted: false, waitingIp: "10.0.0.7" })] }),
      accept_device: () => Promise.reject(refusal),
    });
    renderAs("MANAGER", <FingerprintPage />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Accept" }));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe(refusal);
    expect(backend.calls("gateway_overview")).toHaveLength(2);
  });

  test("an accepted terminal heard from another address keeps its badge and offers the new address", async () => {
    const backend = backendWith({
      gateway_overview: async () => overview({ devices: [device({ lastIp: "192.168.1.50", waitingIp: "192.168.1.77" })] }),
    });
    renderAs("OWNER", <FingerprintPage />);
    await settle();
    const row = within(rowOf("Front door"));
    expect(row.getByText("online").className).toContain("tone-success");
    expect(row.queryByText("Waiting for acceptance")).toBeNull();
    expect(row.getByText("Also heard from 192.168.1.77")).toBeTruthy();
    expect(row.getByText(/Its scans count only from 192\.168\.1\.50\./)).toBeTruthy();
    expect(row.queryByRole("button", { name: "Dismiss" })).toBeNull();
    fireEvent.click(row.getByRole("button", { name: "Accept" }));
    await settle();
    expect(backend.calls("accept_device")).toEqual([["accept_device", { id: "d-1", address: "192.168.1.77" }]]);
  });
});

describe("gateway card", () => {
  test.each([
    ["waiting on port 0", overview({ status: { state: "WAITING", port: 0, message: "Starting", startedAt: null } }), "waiting", "tone-warning", "192.168.1.10 : 3000"],
    ["no LAN address", overview({ lanAddress: null, status: { state: "ERROR", port: 3100, message: "Port busy", startedAt: null } }), "error", "tone-danger", "This PC’s IP address : 3100"],
    ["running", overview(), "running", "tone-success", "192.168.1.10 : 3000"],
  ])("%s", async (_, data, state, tone, address) => {
    backendWith({ gateway_overview: async () => data });
    renderAs("FRONT_DESK", <FingerprintPage />);
    await settle();
    expect(screen.getByText(state).className).toContain(tone);
    expect(screen.getByLabelText("Server address").textContent).toBe(address);
  });

  test("an overview that fails shows its error and no gateway or machines card; later events reload all lists", async () => {
    const backend = backendWith({ gateway_overview: () => Promise.reject("Database error: locked") });
    renderAs("OWNER", <FingerprintPage />);
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Database error: locked");
    expect(screen.queryByText("Machines")).toBeNull();
    expect(screen.getByText("Every scan so far belongs to a known member.")).toBeTruthy();
    // Events delivered together share one reload of each list.
    for (const event of ["device:seen", "device:command", "attendance:punch"]) backend.emit(event, {});
    await settle();
    expect(backend.calls("gateway_overview")).toHaveLength(2);
    expect(backend.calls("unknown_punches")).toHaveLength(2);
    expect(backend.calls("list_device_commands")).toHaveLength(2);
    backend.emit("device:command", {});
    await settle();
    expect(backend.calls("unknown_punches")).toHaveLength(3);
    await settle(10_000);
    expect(backend.calls("gateway_overview")).toHaveLength(4);
    expect(backend.calls("unknown_punches")).toHaveLength(3);
  });
});

describe("command list", () => {
  test("status texts, tones and Cancel only on waiting rows", async () => {
    const backend = backendWith({
      gateway_overview: async () => overview(),
      list_device_commands: async () => [
        command({ id: 5, status: "FAILED", returnCode: "-1", deviceUserId: "5" }),
        command({ id: 4, status: "FAILED", returnCode: "NO_REPLY", deviceUserId: "4" }),
        command({ id: 3, status: "CANCELLED", deviceUserId: "3" }),
        command({ id: 2, status: "SENT", deviceUserId: "2", memberName: null }),
        command({ id: 1, status: "COMPLETED", returnCode: "0", commandType: "USERINFO", deviceUserId: "1" }),
      ],
    });
    renderAs("FRONT_DESK", <FingerprintPage />);
    await settle();
    const cases: [string, string, string, boolean][] = [
      ["ENROLL_FP #5", "failed (-1)", "tone-danger", false],
      ["ENROLL_FP #4", "failed (NO_REPLY)", "tone-danger", false],
      ["ENROLL_FP #3", "cancelled", "tone-neutral", false],
      ["ENROLL_FP #2", "sent", "tone-warning", true],
      ["USERINFO #1", "completed", "tone-success", false],
    ];
    for (const [name, status, tone, cancel] of cases) {
      const row = within(rowOf(name));
      expect(row.getByText(status).className).toContain(tone);
      expect(row.queryByRole("button", { name: "Cancel" }) !== null).toBe(cancel);
    }
    expect(within(rowOf("ENROLL_FP #2")).getByText("—")).toBeTruthy();
    fireEvent.click(within(rowOf("ENROLL_FP #2")).getByRole("button", { name: "Cancel" }));
    await settle();
    expect(backend.calls("cancel_device_command")).toEqual([["cancel_device_command", { id: 2 }]]);
    expect(backend.calls("list_device_commands")).toHaveLength(2);
  });
});

describe("link dialog", () => {
  const unknown = async () => [{ deviceUserId: "25", punches: 3, lastScannedAt: "2025-03-04T08:00:00" }];

  test("front desk: no Staff switch; one search 200 ms after the last keystroke; linked members hidden; count toasted", async () => {
    const backend = backendWith({
      gateway_overview: async () => overview(),
      unknown_punches: unknown,
      list_members: async () => [
        { id: "m-1", fullName: "Ada Lovelace", memberCode: "M-1", phone: "0771", deviceUserId: null },
        { id: "m-2", fullName: "Alan Turing", memberCode: "M-2", phone: null, deviceUserId: "10001" },
        { id: "m-3", fullName: "Ana Bell", memberCode: "M-3", phone: null, deviceUserId: null },
      ],
      link_device_user: async () => 0,
    });
    renderAs("FRONT_DESK", <FingerprintPage />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Link to member" }));
    const dialog = within(screen.getByRole("dialog", { name: "Link machine user #25" }));
    expect(dialog.queryByRole("button", { name: "Staff" })).toBeNull();
    const search = dialog.getByRole("textbox", { name: "Search" });
    fireEvent.change(search, { target: { value: "A" } });
    await settle(100);
    fireEvent.change(search, { target: { value: "An" } });
    await settle(199);
    expect(backend.calls("list_members")).toHaveLength(0);
    await settle(1);
    expect(backend.calls("list_members")).toEqual([["list_members", { search: "An", status: "ALL", plan: "ALL" }]]);
    expect(dialog.getByText("M-1 · 0771")).toBeTruthy();
    expect(dialog.getByText("M-3")).toBeTruthy();
    expect(dialog.queryByText("Alan Turing")).toBeNull();
    fireEvent.click(dialog.getAllByRole("button", { name: "Link" })[0]);
    await settle();
    expect(backend.calls("link_device_user")[0][1]).toEqual({ memberId: "m-1", deviceUserId: "25" });
    expect(screen.getByText("Linked #25 to Ada Lovelace. 0 earlier scans recorded.")).toBeTruthy();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(backend.calls("unknown_punches")).toHaveLength(2);
  });

  test("owner links staff filtered by name; a refusal stays in the dialog", async () => {
    const backend = backendWith({
      gateway_overview: async () => overview(),
      unknown_punches: unknown,
      list_users: async () => [
        { id: "u-1", fullName: "Sam Staff", username: "sam", deviceUserId: null },
        { id: "u-2", fullName: "Tina Trainer", username: "tina", deviceUserId: null },
      ],
      link_staff_device_user: () => Promise.reject("Machine user 25 is already linked to Ada Lovelace."),
    });
    renderAs("OWNER", <FingerprintPage />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Link to member" }));
    const dialog = within(screen.getByRole("dialog"));
    fireEvent.click(dialog.getByRole("button", { name: "Staff" }));
    fireEvent.change(dialog.getByPlaceholderText("Search staff"), { target: { value: " SAM " } });
    await settle(200);
    expect(dialog.getByText("sam")).toBeTruthy();
    expect(dialog.queryByText("Tina Trainer")).toBeNull();
    fireEvent.click(dialog.getByRole("button", { name: "Link" }));
    await settle();
    expect(backend.calls("link_staff_device_user")[0][1]).toEqual({ userId: "u-1", deviceUserId: "25" });
    expect(dialog.getByRole("alert").textContent).toBe("Machine user 25 is already linked to Ada Lovelace.");
  });
});
