import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import * as shell from "../kit/shell";
import { markGuideSeen, TestApp as App } from "./testApp";
import { fakeBackend, signedIn } from "./testBackend";

vi.mock("../kit/shell", async () => (await import("./shellMock")).shellMock());

const reports = () =>
  vi
    .mocked(shell.invoke)
    .mock.calls.filter(([command]) => command === "startup_report")
    .map(([, args]) => (args as { stage: string }).stage);

beforeEach(() => {
  markGuideSeen();
  vi.useFakeTimers();
  vi.mocked(shell.invoke).mockReset();
  window.location.hash = "";
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function settle() {
  await act(async () => {});
}

describe("main page start-up reports", () => {
  test.each([
    ["answered", () => Promise.resolve({ setupComplete: false, gymName: null, version: "1.0.0" })],
    ["failed", () => Promise.reject("Database error: disk I/O error")],
  ])("after app_status %s: WORKSPACE at once, INTERFACE on the next turn, once each", async (_, answer) => {
    vi.mocked(shell.invoke).mockImplementation((command) =>
      command === "app_status" ? answer() : Promise.reject("Application error: refused"),
    );
    render(<App />);
    expect(reports()).toEqual([]);
    await act(async () => {});
    expect(reports()).toEqual(["WORKSPACE"]);
    await act(async () => vi.runAllTimers());
    expect(reports()).toEqual(["WORKSPACE", "INTERFACE"]);
    await act(async () => vi.runAllTimers());
    expect(reports()).toEqual(["WORKSPACE", "INTERFACE"]);
  });

  test("a load error is shown as its own text", async () => {
    vi.mocked(shell.invoke).mockImplementation((command) =>
      command === "app_status" ? Promise.reject("Database error: disk I/O error") : Promise.resolve(null),
    );
    render(<App />);
    await act(async () => {});
    expect(screen.getByRole("alert").textContent).toBe("Database error: disk I/O error");
  });
});

describe("first screen", () => {
  test("a rejected app_status shows the error page without a way home; Try again loads the workspace", async () => {
    let status: () => Promise<unknown> = () => Promise.reject("Database error: disk I/O error");
    fakeBackend({ app_status: () => status() });
    render(<App />);
    await settle();
    expect(screen.getByRole("heading", { name: /A small pause\.\s*A fresh start\./ })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Back to overview" })).toBeNull();
    status = () => Promise.resolve(signedIn("OWNER"));
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await settle();
    expect(screen.getByRole("navigation", { name: "Workspace" })).toBeTruthy();
  });

  test.each([
    ["setup not complete", { setupComplete: false, user: null, gymName: null, version: "1.0.0" }, "Gym details"],
    ["nobody signed in", { setupComplete: true, user: null, gymName: "Iron Temple", version: "1.0.0" }, "Welcome back."],
  ])("%s shows %s", async (_, status, heading) => {
    fakeBackend({ app_status: () => Promise.resolve(status) });
    render(<App />);
    await settle();
    expect(screen.getByRole("heading", { name: heading })).toBeTruthy();
    expect(screen.queryByRole("navigation")).toBeNull();
  });

  test("signing in lands on the workspace's heading, as a new screen does", async () => {
    window.location.hash = "#/packages";
    let status: ReturnType<typeof signedIn> = { ...signedIn("OWNER"), user: null };
    fakeBackend({
      app_status: () => Promise.resolve(status),
      local_email_login: () => {
        status = signedIn("OWNER");
        return Promise.resolve(true);
      },
    });
    render(<App />);
    await settle();
    fireEvent.change(screen.getByLabelText("Email address"), { target: { value: "olu@example.com" } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "secret" } });
    fireEvent.click(screen.getByRole("button", { name: "Sign in to continue" }));
    await settle();
    await settle();
    const heading = document.querySelector("main h1");
    expect(heading).not.toBeNull();
    expect(document.activeElement).toBe(heading);
  });

  test("a reload of the signed-in workspace leaves the focus at the top of the page, not on the heading", async () => {
    window.location.hash = "#/packages";
    fakeBackend({ app_status: () => Promise.resolve(signedIn("OWNER")) });
    render(<App />);
    await settle();
    await settle();
    expect(document.querySelector("main h1")).not.toBeNull();
    expect(document.activeElement).toBe(document.body);
  });

  test("Lock signs out, goes to the overview and shows the sign-in screen", async () => {
    window.location.hash = "#/members";
    let status = signedIn("OWNER");
    const backend = fakeBackend({
      app_status: () => Promise.resolve(status),
      logout: () => {
        status = { ...status, user: null };
        return Promise.resolve(null);
      },
    });
    render(<App />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Lock" }));
    await settle();
    expect(backend.calls("logout")).toHaveLength(1);
    expect(window.location.hash).toBe("#/");
    expect(screen.getByRole("heading", { name: "Welcome back." })).toBeTruthy();
  });

  test("a failed sign-out on Lock shows the back end's text and leaves nobody signed out", async () => {
    window.location.hash = "#/members";
    const backend = fakeBackend({
      app_status: () => Promise.resolve(signedIn("OWNER")),
      logout: () => Promise.reject("Database error: database is locked"),
    });
    render(<App />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Lock" }));
    await settle();
    expect(backend.calls("logout")).toHaveLength(1);
    const toast = screen.getByText("Database error: database is locked").closest(".toast")!;
    expect(toast.className).toContain("tone-danger");
    expect(toast.getAttribute("role")).toBe("alert");
    expect(screen.queryByRole("heading", { name: "Welcome back." })).toBeNull();
    expect(screen.getByRole("button", { name: "Lock" })).toBeTruthy();
  });
});

describe("a damaged database", () => {
  const PROBLEM =
    "The gym database is damaged: /home/front-desk/.local/share/com.ombrelin.zorivar/ombrelin-offline.db. The newest copy on this PC is /home/front-desk/.local/share/com.ombrelin.zorivar/backups/auto-20261214-073012.db, saved 2026-12-14 07:30:12.";
  const damaged = { setupComplete: false, user: null, gymName: null, version: "1.0.0", databaseProblem: PROBLEM, backupWarning: null };
  const restored = { ...signedIn("OWNER"), user: null };

  test("shows the back end's text and a restore, never the wizard nor the sign-in form", async () => {
    fakeBackend({ app_status: () => Promise.resolve(damaged) });
    render(<App />);
    await settle();
    expect(screen.getByText(PROBLEM)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Restore from a backup file" })).toBeTruthy();
    expect(screen.queryByRole("heading", { name: "Gym details" })).toBeNull();
    expect(screen.queryByRole("heading", { name: "Welcome back." })).toBeNull();
    expect(screen.queryByLabelText("Password")).toBeNull();
  });

  test("a chosen backup is restored without an owner password, then the sign-in screen shows", async () => {
    let status: unknown = damaged;
    vi.mocked(shell.dialog.open).mockResolvedValue(["/media/usb/gym.db"]);
    const backend = fakeBackend({
      app_status: () => Promise.resolve(status),
      restore_backup: () => {
        status = restored;
        return Promise.resolve(null);
      },
    });
    render(<App />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Restore from a backup file" }));
    await settle();
    await settle();
    const [[, args]] = backend.calls("restore_backup");
    expect(args).toEqual({ path: "/media/usb/gym.db" });
    expect(screen.getByRole("heading", { name: "Welcome back." })).toBeTruthy();
    expect(screen.queryByText(PROBLEM)).toBeNull();
  });

  test("a refused restore shows the back end's text unchanged and keeps the screen", async () => {
    vi.mocked(shell.dialog.open).mockResolvedValue(["/tmp/notes.db"]);
    fakeBackend({
      app_status: () => Promise.resolve(damaged),
      restore_backup: () => Promise.reject("This file is not an Ombrelin Zorivar backup."),
    });
    render(<App />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Restore from a backup file" }));
    await settle();
    expect(screen.getByText("This file is not an Ombrelin Zorivar backup.")).toBeTruthy();
    expect(screen.getByText(PROBLEM)).toBeTruthy();
    expect((screen.getByRole("button", { name: "Restore from a backup file" }) as HTMLButtonElement).disabled).toBe(false);
  });

  test.each([
    ["si", "උපස්ථ ගොනුවකින් ප්රතිසාධනය කරන්න"],
    ["ta", "காப்புப்பிரதி கோப்பிலிருந்து மீட்டெடுக்கவும்"],
  ])("in the chosen language %s the button reads %s and the back end's text stays as it is", async (language, label) => {
    localStorage.setItem("velmar.gym.settings-language", language);
    try {
      fakeBackend({ app_status: () => Promise.resolve(damaged) });
      render(<App />);
      await settle();
      expect(screen.getByRole("button", { name: label })).toBeTruthy();
      expect(screen.getByText(PROBLEM)).toBeTruthy();
    } finally {
      localStorage.removeItem("velmar.gym.settings-language");
    }
  });
});

describe("workspace", () => {
  test.each([
    ["#/audit", "#/settings/audit"],
    ["#/nowhere", "#/"],
  ])("%s becomes %s without a history entry", async (from, to) => {
    window.location.hash = from;
    fakeBackend({ app_status: () => Promise.resolve(signedIn("OWNER")) });
    const entries = window.history.length;
    render(<App />);
    await settle();
    expect(window.location.hash).toBe(to);
    expect(window.history.length).toBe(entries);
  });

  // The notifications strip shows the same answer, so one ask serves both.
  test("a FRONT_DESK shell asks for the gateway once on mount, every 15 s and once per device:seen", async () => {
    const backend = fakeBackend({
      app_status: () => Promise.resolve(signedIn("FRONT_DESK")),
      gateway_overview: () => Promise.resolve({ status: { state: "ERROR", message: "Port in use", port: null, startedAt: null } }),
    });
    render(<App />);
    await settle();
    expect(backend.calls("gateway_overview")).toHaveLength(1);
    expect(screen.getByRole("img", { name: "Needs attention" })).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(15000));
    expect(backend.calls("gateway_overview")).toHaveLength(2);
    await act(async () => backend.emit("device:seen"));
    expect(backend.calls("gateway_overview")).toHaveLength(3);
  });

  test("a TRAINER never asks for the gateway", async () => {
    const backend = fakeBackend({ app_status: () => Promise.resolve(signedIn("TRAINER")) });
    render(<App />);
    await settle();
    await act(async () => vi.advanceTimersByTime(45000));
    await act(async () => backend.emit("device:seen"));
    expect(backend.calls("gateway_overview")).toHaveLength(0);
  });

  test("a failed gateway question keeps the last answer", async () => {
    let answer = () => Promise.resolve({ status: { state: "STOPPED", message: "Stopped", port: null, startedAt: null } });
    fakeBackend({ app_status: () => Promise.resolve(signedIn("MANAGER")), gateway_overview: () => answer() });
    render(<App />);
    await settle();
    answer = () => Promise.reject("Please sign in again.");
    await act(async () => vi.advanceTimersByTime(15000));
    expect(screen.getByRole("img", { name: "Needs attention" })).toBeTruthy();
  });

  test("a null gym name reads Ombrelin with initials O", async () => {
    fakeBackend({ app_status: () => Promise.resolve(signedIn("OWNER", null)) });
    const { container } = render(<App />);
    await settle();
    const card = container.querySelector("[data-tour=workspace]") as HTMLElement;
    expect(within(card).getByTitle("Ombrelin").textContent).toBe("Ombrelin");
    expect(card.querySelector(".workspace-initials")?.textContent).toBe("O");
  });
});
