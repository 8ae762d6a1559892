import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { Role } from "../kit";
import { fakeBackend } from "../shell/testBackend";
import { FingerprintDialog, type FingerprintTarget } from "./FingerprintDialog";
import { renderAs, settle } from "./testRender";

vi.mock("../kit/shell", async () => (await import("../shell/shellMock")).shellMock());

const running = { state: "RUNNING", port: 3000, message: "Listening", startedAt: null };
// A serial starting with "?" stands for a terminal waiting for acceptance.
const terminal = (entry: string) => {
  const waiting = entry.startsWith("?");
  const serial = entry.replace("?", "");
  return { id: serial, serialNumber: serial, name: `Door ${serial}`, lastSeenAt: null, lastIp: "10.0.0.9", accepted: !waiting, waitingIp: waiting ? "10.0.0.9" : null };
};
const overviewWith = (serials: string[], status = running) => async () => ({
  status,
  lanAddress: null,
  devices: serials.map(terminal),
  pendingCommands: 0,
  enrolledMembers: 0,
});

const ada: FingerprintTarget = { kind: "member", id: "m-1", name: "Ada Lovelace", deviceUserId: null, status: null };
const linkedAda: FingerprintTarget = { ...ada, deviceUserId: "10001", status: "ENROLLED" };
const sam: FingerprintTarget = { kind: "staff", id: "u-7", name: "Sam Staff", deviceUserId: null, status: null };

beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: false }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function open(target: FingerprintTarget, answers: Parameters<typeof fakeBackend>[0], role: Role = "OWNER") {
  const onClose = vi.fn();
  const backend = fakeBackend(answers);
  renderAs(role, <FingerprintDialog target={target} onClose={onClose} />);
  await settle();
  return { backend, onClose, dialog: within(screen.getByRole("dialog", { name: `Fingerprint · ${target.name}` })) };
}

describe("enrolment", () => {
  test("one running terminal: no select or warning; the answer's number shows; a success event gives the enrolled text", async () => {
    const { backend, dialog } = await open(ada, {
      gateway_overview: overviewWith(["ABC123"]),
      enroll_fingerprint: async () => ({ deviceUserId: "10002", deviceSerial: "ABC123" }),
    });
    expect(dialog.queryByRole("combobox")).toBeNull();
    expect(dialog.queryByText(/No fingerprint machine has connected yet/)).toBeNull();
    expect(dialog.queryByText(/gateway isn’t running/)).toBeNull();
    fireEvent.click(dialog.getByRole("button", { name: "Start enrolment" }));
    await settle();
    expect(backend.calls("enroll_fingerprint")[0][1]).toEqual({ memberId: "m-1" });
    expect(dialog.getByRole("status").textContent).toBe(
      "Sent to the machine. Within about 30 seconds it will ask for a finger: Ada Lovelace places the same finger three times. Machine user number: 10002.",
    );
    backend.emit("device:command", { deviceUserId: "10003", id: 9, ok: true, returnCode: "0", type: "ENROLL_FP" });
    backend.emit("device:command", { deviceUserId: "10002", id: 8, ok: true, returnCode: "0", type: "USERINFO" });
    await settle();
    expect(dialog.getByRole("status").textContent).toMatch(/^Sent to the machine\./);
    backend.emit("device:command", { deviceUserId: "10002", id: 10, ok: true, returnCode: "0", type: "ENROLL_FP" });
    await settle();
    expect(dialog.getByRole("status").textContent).toBe("Enrolled. Ada Lovelace can now use their finger (machine user 10002).");
  });

  test("a failed enrolment event shows the failure and Try again queues a fresh enrolment on the same terminal", async () => {
    const { backend, dialog } = await open(sam, {
      gateway_overview: overviewWith(["ABC123", "XYZ789"]),
      enroll_staff_fingerprint: async () => ({ deviceUserId: "10002", deviceSerial: "XYZ789" }),
    });
    const start = dialog.getByRole("button", { name: "Start enrolment" }) as HTMLButtonElement;
    expect(start.disabled).toBe(true);
    const options = within(dialog.getByRole("combobox")).getAllByRole("option").map((option) => option.textContent);
    expect(options).toEqual(["Choose…", "Door ABC123 (ABC123)", "Door XYZ789 (XYZ789)"]);
    fireEvent.change(dialog.getByRole("combobox"), { target: { value: "XYZ789" } });
    expect(start.disabled).toBe(false);
    fireEvent.click(start);
    await settle();
    backend.emit("device:command", { deviceUserId: "10002", id: 4, ok: false, returnCode: "-1", type: "ENROLL_FP" });
    await settle();
    expect(dialog.getByRole("alert").textContent).toBe("The machine reported that enrolment failed or timed out. Try again.");
    fireEvent.click(dialog.getByRole("button", { name: "Try again" }));
    await settle();
    expect(backend.calls("enroll_staff_fingerprint").map(([, args]) => args)).toEqual([
      { userId: "u-7", deviceSerial: "XYZ789" },
      { userId: "u-7", deviceSerial: "XYZ789" },
    ]);
    expect(dialog.getByRole("status").textContent).toMatch(/^Sent to the machine\./);
  });

  test("terminals waiting for acceptance are never offered; when only they are there, the warning points to Accept", async () => {
    const waitingOne =
      "The fingerprint machine is waiting to be accepted. Press Accept beside it on Fingerprint, then start the enrolment.";
    const waitingTwo =
      "The fingerprint machines are waiting to be accepted. Press Accept beside the one to use on Fingerprint, then start the enrolment.";
    const cases: [string[], string[] | null, boolean, string | null][] = [
      [["ABC123", "?NEW1", "XYZ789"], ["Choose…", "Door ABC123 (ABC123)", "Door XYZ789 (XYZ789)"], true, null],
      [["?NEW1", "ABC123"], null, false, null],
      [["?NEW1"], null, true, waitingOne],
      [["?NEW1", "?NEW2"], null, true, waitingTwo],
    ];
    for (const [serials, options, disabled, warning] of cases) {
      const { dialog } = await open(ada, { gateway_overview: overviewWith(serials) });
      const select = dialog.queryByRole("combobox");
      expect(select && within(select).getAllByRole("option").map((option) => option.textContent)).toEqual(options);
      expect((dialog.getByRole("button", { name: "Start enrolment" }) as HTMLButtonElement).disabled).toBe(disabled);
      expect(dialog.queryByText(/No fingerprint machine has connected yet/)).toBeNull();
      const shown = dialog.queryByText(/waiting to be accepted/);
      expect(shown?.textContent ?? null).toBe(warning);
      if (shown) expect(within(shown).getByRole("link", { name: "Fingerprint" }).getAttribute("href")).toMatch(/\/devices$/);
      cleanup();
    }
  });

  test("no terminal, or an overview that fails: the warning shows and enrolment is disabled", async () => {
    for (const overview of [overviewWith([]), () => Promise.reject("Database error: locked")]) {
      const { dialog } = await open(ada, { gateway_overview: overview });
      expect(dialog.getByText(/No fingerprint machine has connected yet\. See/)).toBeTruthy();
      expect((dialog.getByRole("button", { name: "Start enrolment" }) as HTMLButtonElement).disabled).toBe(true);
      cleanup();
    }
  });

  test("a stopped gateway is named with its message, and enrolment stays possible", async () => {
    const { dialog } = await open(ada, {
      gateway_overview: overviewWith(["ABC123"], { state: "ERROR", port: 0, message: "Port 3000 is in use", startedAt: null }),
    });
    expect(dialog.getByText(/The fingerprint gateway isn’t running/).textContent).toBe(
      "The fingerprint gateway isn’t running: Port 3000 is in use. Open Fingerprint.",
    );
    expect((dialog.getByRole("button", { name: "Start enrolment" }) as HTMLButtonElement).disabled).toBe(false);
  });

  test("a refused enrolment keeps the start view and shows the back end's text", async () => {
    const { dialog } = await open(ada, {
      gateway_overview: overviewWith(["ABC123"]),
      enroll_fingerprint: () => Promise.reject("Member not found."),
    });
    fireEvent.click(dialog.getByRole("button", { name: "Start enrolment" }));
    await settle();
    expect(dialog.getByRole("alert").textContent).toBe("Member not found.");
    expect(dialog.getByRole("heading", { name: "Enrol on the machine" })).toBeTruthy();
  });
});

describe("link and remove", () => {
  test.each([
    ["member", ada, 0, "Linked to machine user 25."],
    ["member", ada, 1, "Linked to machine user 25 · 1 earlier scan added to attendance."],
    ["staff member", sam, 2, "Linked to machine user 25 · 2 earlier scans added to work days."],
  ])("linking a %s with count %i toasts and closes", async (_, target, count, toastText) => {
    const command = target.kind === "member" ? "link_device_user" : "link_staff_device_user";
    const { backend, dialog, onClose } = await open(target, { gateway_overview: overviewWith([]), [command]: async () => count });
    const input = dialog.getByRole("textbox", { name: "Machine user number" }) as HTMLInputElement;
    fireEvent.change(input, { target: { value: " 25 " } });
    expect(input.value).toBe("25");
    fireEvent.click(dialog.getByRole("button", { name: "Link" }));
    await settle();
    const key = target.kind === "member" ? "memberId" : "userId";
    expect(backend.calls(command)[0][1]).toEqual({ [key]: target.id, deviceUserId: "25" });
    expect(screen.getByText(toastText)).toBeTruthy();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  test("a refused link stays open with the back end's text", async () => {
    const { dialog, onClose } = await open(ada, {
      gateway_overview: overviewWith([]),
      link_device_user: () => Promise.reject("Enter the user number shown on the fingerprint machine."),
    });
    fireEvent.change(dialog.getByRole("textbox", { name: "Machine user number" }), { target: { value: "2 5" } });
    fireEvent.click(dialog.getByRole("button", { name: "Link" }));
    await settle();
    expect(dialog.getByRole("alert").textContent).toBe("Enter the user number shown on the fingerprint machine.");
    expect((dialog.getByRole("textbox", { name: "Machine user number" }) as HTMLInputElement).value).toBe("2 5");
    expect(onClose).not.toHaveBeenCalled();
  });

  test.each([
    ["OWNER", true],
    ["MANAGER", true],
    ["FRONT_DESK", false],
  ] as [Role, boolean][])("a linked member seen by %s: the linked line, Re-enrol, and remove buttons only for managers", async (role, canRemove) => {
    const { backend, dialog, onClose } = await open(linkedAda, { gateway_overview: overviewWith(["ABC123"]) }, role);
    expect(dialog.getByText(/Currently linked to machine user/).textContent).toBe("Currently linked to machine user 10001 (enrolled).");
    expect(dialog.getByRole("button", { name: "Re-enrol finger" })).toBeTruthy();
    expect(dialog.queryByRole("button", { name: "Unlink and delete from machine" }) !== null).toBe(canRemove);
    if (!canRemove) return;
    fireEvent.click(dialog.getByRole("button", { name: "Unlink and delete from machine" }));
    await settle();
    expect(backend.calls("remove_fingerprint")[0][1]).toEqual({ memberId: "m-1", deleteFromDevice: true });
    expect(screen.getByText("Fingerprint unlinked.")).toBeTruthy();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  test("a person without a number shows no linked line and no remove buttons", async () => {
    const { dialog } = await open(ada, { gateway_overview: overviewWith(["ABC123"]) });
    expect(dialog.queryByText(/Currently linked/)).toBeNull();
    expect(dialog.queryByRole("button", { name: "Unlink only" })).toBeNull();
  });
});
