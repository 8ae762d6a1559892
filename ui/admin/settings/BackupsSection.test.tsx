import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { formatDateTime, todayText } from "../../kit";
import * as shell from "../../kit/shell";
import { fakeBackend } from "../../shell/testBackend";
import { BackupsSection } from "./BackupsSection";
import { renderSection, renderSettings, settle } from "./testRender";

vi.mock("../../kit/shell", async () => (await import("../../shell/shellMock")).shellMock());

const AUTO = [
  { path: "/data/backups/auto-2.db", bytes: 4096, createdAt: "2025-03-04T06:00:00Z" },
  { path: "/data/backups/auto-1.db", bytes: 4096, createdAt: "2025-03-03T06:00:00Z" },
];

let backend: ReturnType<typeof fakeBackend>;
let answers: Record<string, (args: Record<string, unknown>) => Promise<unknown>>;

beforeEach(() => {
  answers = {
    list_auto_backups: async () => AUTO,
    create_backup: async ({ path }) => ({ path, bytes: 1536, createdAt: "2025-03-04T10:00:00Z" }),
    restore_backup: async () => null,
    export_data: async () => ({ path: "/x", exportId: "e-1", counts: { members: 12, payments: 30, attendance: 400 } }),
  };
  backend = fakeBackend(
    Object.fromEntries(Object.keys(answers).map((name) => [name, (args: Record<string, unknown>) => answers[name](args)])),
  );
  vi.mocked(shell.dialog.save).mockReset().mockResolvedValue("/media/usb/copy.db");
  vi.mocked(shell.dialog.open).mockReset().mockResolvedValue(["/media/usb/old.db"]);
});
afterEach(cleanup);

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const press = async (name: string) => {
  fireEvent.click(button(name));
  await settle();
};
const dialog = () => screen.getByRole("dialog", { name: "Restore from a backup" });

describe("back up now", () => {
  test.each([
    [1536, "2 KB"],
    [511, "0 KB"],
  ])("a backup of %i bytes is reported as %s, then the list is read again", async (bytes, size) => {
    answers.create_backup = async ({ path }) => ({ path, bytes, createdAt: "2025-03-04T10:00:00Z" });
    renderSection("MANAGER", <BackupsSection />);
    await settle();
    await press("Back up now");
    expect(vi.mocked(shell.dialog.save)).toHaveBeenCalledWith(
      expect.objectContaining({
        defaultPath: `ombrelin-backup-${todayText()}.db`,
        filters: [{ name: "Ombrelin backup", extensions: ["db"] }],
      }),
    );
    expect(backend.calls("create_backup")).toEqual([["create_backup", { path: "/media/usb/copy.db" }]]);
    expect(screen.getByText(`Backup saved (${size}). Keep a copy on a USB drive or another PC.`)).toBeTruthy();
    expect(backend.calls("list_auto_backups")).toHaveLength(2);
  });

  test("a failed backup shows the back end's text in the card", async () => {
    answers.create_backup = () => Promise.reject("File error: Permission denied");
    renderSection("OWNER", <BackupsSection />);
    await settle();
    await press("Back up now");
    expect(screen.getByRole("alert").textContent).toBe("File error: Permission denied");
  });

  test("while a backup runs every button is disabled and the export button reads Exporting…", async () => {
    let finish!: (value: unknown) => void;
    answers.create_backup = () => new Promise((resolve) => (finish = resolve));
    renderSection("OWNER", <BackupsSection />);
    await settle();
    await press("Back up now");
    expect(button("Exporting…").disabled).toBe(true);
    expect(button("Back up now").disabled).toBe(true);
    expect(button("Restore from a backup").disabled).toBe(true);
    finish({ path: "/media/usb/copy.db", bytes: 2048, createdAt: "2025-03-04T10:00:00Z" });
    await settle();
    expect(button("Export data").disabled).toBe(false);
  });

  test("shows the newest automatic copy and how many are kept; none kept, no line", async () => {
    renderSection("OWNER", <BackupsSection />);
    await settle();
    expect(screen.getByText(`Latest automatic copy: ${formatDateTime(AUTO[0].createdAt)} · 2 kept on this PC`)).toBeTruthy();
    cleanup();
    answers.list_auto_backups = async () => [];
    renderSection("OWNER", <BackupsSection />);
    await settle();
    expect(screen.queryByText(/Latest automatic copy/)).toBeNull();
  });
});

describe("what each role may do", () => {
  test("a manager may back up only: no restore button, no export card", async () => {
    renderSection("MANAGER", <BackupsSection />);
    await settle();
    expect(button("Back up now")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Restore from a backup" })).toBeNull();
    expect(screen.queryByText("Export for an upgrade")).toBeNull();
    expect(screen.queryByRole("button", { name: "Export data" })).toBeNull();
  });
});

describe("restore", () => {
  test("Replace all data stays disabled until a password is typed, then restores and refreshes the status", async () => {
    const { refresh } = renderSection("OWNER", <BackupsSection />);
    await settle();
    await press("Restore from a backup");
    expect(vi.mocked(shell.dialog.open)).toHaveBeenCalledWith(
      expect.objectContaining({ multiple: false, directory: false, filters: [{ name: "Ombrelin backup", extensions: ["db"] }] }),
    );
    const inside = within(dialog());
    expect(inside.getByText("/media/usb/old.db")).toBeTruthy();
    expect(
      inside.getByText("All current data on this PC will be replaced by the backup. A safety copy of the current data is saved first."),
    ).toBeTruthy();
    const replace = inside.getByRole("button", { name: "Replace all data" }) as HTMLButtonElement;
    expect(replace.disabled).toBe(true);
    const password = inside.getByLabelText("Owner password") as HTMLInputElement;
    expect(password.autocomplete).toBe("current-password");
    // Its only field has the keyboard, not the dialog box.
    expect(document.activeElement).toBe(password);
    fireEvent.change(password, { target: { value: "owner-secret" } });
    expect(replace.disabled).toBe(false);
    fireEvent.click(replace);
    await settle();
    expect(backend.calls("restore_backup")).toEqual([["restore_backup", { path: "/media/usb/old.db", ownerPassword: "owner-secret" }]]);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(refresh).toHaveBeenCalledTimes(1);
  });

  test("after a restore the next sign-in opens the overview, as after Lock", async () => {
    const { router } = renderSettings("OWNER", "/settings/backups");
    await settle();
    await press("Restore from a backup");
    fireEvent.change(within(dialog()).getByLabelText("Owner password"), { target: { value: "owner-secret" } });
    fireEvent.click(within(dialog()).getByRole("button", { name: "Replace all data" }));
    await settle();
    expect(router.state.location.pathname).toBe("/");
  });

  test("a wrong password shows its text inside the dialog, which stays open; a newly chosen file clears it", async () => {
    answers.restore_backup = () => Promise.reject("Incorrect owner password.");
    const { refresh } = renderSection("OWNER", <BackupsSection />);
    await settle();
    await press("Restore from a backup");
    fireEvent.change(within(dialog()).getByLabelText("Owner password"), { target: { value: "wrong" } });
    fireEvent.click(within(dialog()).getByRole("button", { name: "Replace all data" }));
    await settle();
    expect(within(dialog()).getByRole("alert").textContent).toBe("Incorrect owner password.");
    const password = within(dialog()).getByLabelText("Owner password");
    expect(password.getAttribute("aria-invalid")).toBe("true");
    expect(document.activeElement).toBe(password);
    // Only once: not also in the card behind the dialog.
    expect(screen.getAllByRole("alert")).toHaveLength(1);
    expect(refresh).not.toHaveBeenCalled();

    fireEvent.click(within(dialog()).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    await press("Restore from a backup");
    expect(within(dialog()).queryByRole("alert")).toBeNull();
    // The password typed earlier is kept while the section stays open.
    expect((within(dialog()).getByLabelText("Owner password") as HTMLInputElement).value).toBe("wrong");
  });
});

describe("export", () => {
  test.each([
    [{ members: 12, payments: 30, attendance: 400 }, "Exported 12 members, 30 payments and 400 check-ins."],
    [{ members: 3, attendance: 7 }, "Exported 3 members, 0 payments and 7 check-ins."],
    [undefined, "Exported 0 members, 0 payments and 0 check-ins."],
  ])("counts %o are reported as: %s", async (counts, text) => {
    answers.export_data = async () => ({ path: "/x", exportId: "e-1", counts });
    vi.mocked(shell.dialog.save).mockResolvedValue("/media/usb/gym.ombrelin-export");
    renderSection("OWNER", <BackupsSection />);
    await settle();
    await press("Export data");
    expect(vi.mocked(shell.dialog.save)).toHaveBeenCalledWith(
      expect.objectContaining({
        defaultPath: `ombrelin-export-${todayText()}.ombrelin-export`,
        filters: [{ name: "Ombrelin export", extensions: ["ombrelin-export"] }],
      }),
    );
    expect(backend.calls("export_data")).toEqual([["export_data", { path: "/media/usb/gym.ombrelin-export" }]]);
    expect(screen.getByText(text)).toBeTruthy();
  });
});

describe("cancelled dialogs", () => {
  test.each([
    ["Back up now", "save", null],
    ["Export data", "save", null],
    ["Restore from a backup", "open", null],
    ["Restore from a backup", "open", []],
  ] as const)("%s with the %s dialog answering %o calls nothing and shows nothing", async (name, kind, answer) => {
    vi.mocked(shell.dialog[kind]).mockResolvedValue(answer as never);
    renderSection("OWNER", <BackupsSection />);
    await settle();
    await press(name);
    for (const command of ["create_backup", "restore_backup", "export_data"]) expect(backend.calls(command)).toHaveLength(0);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
