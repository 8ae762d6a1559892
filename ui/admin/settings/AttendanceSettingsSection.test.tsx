import { cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { GymSettings } from "../../kit";
import * as shell from "../../kit/shell";
import { fakeBackend } from "../../shell/testBackend";
import { AttendanceSettingsSection } from "./AttendanceSettingsSection";
import { storedSettings } from "./gymSettings.fixture";
import { renderSection, settle } from "./testRender";

vi.mock("../../kit/shell", async () => ({
  ...(await import("../../shell/shellMock")).shellMock(),
  autostart: { isEnabled: vi.fn(), enable: vi.fn(), disable: vi.fn() },
}));

const STARTUP = "Start Ombrelin when this PC starts (keeps attendance running after a restart)";
let backend: ReturnType<typeof fakeBackend>;
let registered: boolean;

beforeEach(() => {
  registered = false;
  vi.mocked(shell.autostart.isEnabled).mockReset().mockImplementation(async () => registered);
  vi.mocked(shell.autostart.enable).mockReset().mockImplementation(async () => {
    registered = true;
  });
  vi.mocked(shell.autostart.disable).mockReset().mockImplementation(async () => {
    registered = false;
  });
  backend = fakeBackend({ get_settings: async () => storedSettings(), update_settings: async () => null });
});
afterEach(cleanup);

const input = (label: RegExp | string) => screen.getByLabelText(label) as HTMLInputElement;
const sent = () => (backend.calls("update_settings").at(-1)?.[1] as { input: GymSettings } | undefined)?.input;
const save = () => fireEvent.submit(screen.getByRole("button", { name: "Save attendance settings" }).closest("form")!);

describe("attendance settings", () => {
  test("the number fields carry the limits the browser checks before sending", async () => {
    renderSection("OWNER", <AttendanceSettingsSection />);
    await settle();
    const port = input(/^Gateway port/);
    const window = input(/^Ignore repeat scans within \(minutes\)/);
    expect([port.min, port.max, port.value]).toEqual(["1024", "65535", "3000"]);
    expect([window.min, window.max, window.value]).toEqual(["0", "60", "2"]);
  });

  test("saves the whole record with the port, the window and the switch as numbers and a boolean", async () => {
    renderSection("MANAGER", <AttendanceSettingsSection />);
    await settle();
    fireEvent.change(input(/^Gateway port/), { target: { value: "4370" } });
    fireEvent.change(input(/^Ignore repeat scans/), { target: { value: "" } });
    fireEvent.click(input("Allow manual check-in from the front desk"));
    expect(input(/^Ignore repeat scans/).value).toBe("0");
    save();
    await settle();
    expect(sent()).toEqual(storedSettings({ gatewayPort: 4370, duplicateWindowMinutes: 0, allowManualCheckin: false }));
    expect(screen.getByText("Settings saved.")).toBeTruthy();
  });

  test("a refused save shows the back end's text", async () => {
    backend = fakeBackend({
      get_settings: async () => storedSettings(),
      update_settings: () => Promise.reject("Choose a gateway port of 1024 or higher."),
    });
    renderSection("OWNER", <AttendanceSettingsSection />);
    await settle();
    save();
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Choose a gateway port of 1024 or higher.");
  });
});

describe("start with this PC", () => {
  test("ticking registers the program at once, unticking removes it, each followed by a fresh answer", async () => {
    renderSection("OWNER", <AttendanceSettingsSection />);
    await settle();
    expect(input(STARTUP).checked).toBe(false);
    fireEvent.click(input(STARTUP));
    await settle();
    expect(shell.autostart.enable).toHaveBeenCalledTimes(1);
    expect(input(STARTUP).checked).toBe(true);
    fireEvent.click(input(STARTUP));
    await settle();
    expect(shell.autostart.disable).toHaveBeenCalledTimes(1);
    expect(input(STARTUP).checked).toBe(false);
    expect(backend.calls("update_settings")).toHaveLength(0);
    expect(shell.autostart.isEnabled).toHaveBeenCalledTimes(3);
  });

  test("a failed registration shows its text and the box shows the PC's real answer", async () => {
    vi.mocked(shell.autostart.enable).mockImplementation(() => Promise.reject("Access denied."));
    renderSection("OWNER", <AttendanceSettingsSection />);
    await settle();
    fireEvent.click(input(STARTUP));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Access denied.");
    expect(input(STARTUP).checked).toBe(false);
  });

  test("without an answer from the PC the box is not drawn", async () => {
    vi.mocked(shell.autostart.isEnabled).mockImplementation(() => Promise.reject("not available"));
    renderSection("OWNER", <AttendanceSettingsSection />);
    await settle();
    expect(screen.queryByLabelText(STARTUP)).toBeNull();
    expect(screen.getByRole("button", { name: "Save attendance settings" })).toBeTruthy();
  });
});
