import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import * as shell from "../kit/shell";
import { App } from "./App";

vi.mock("../kit/shell", () => ({
  invoke: vi.fn(),
  insideShell: vi.fn(() => false),
  appWindow: {},
}));

const reports = () =>
  vi
    .mocked(shell.invoke)
    .mock.calls.filter(([command]) => command === "startup_report")
    .map(([, args]) => (args as { stage: string }).stage);

beforeEach(() => {
  vi.useFakeTimers();
  vi.mocked(shell.invoke).mockReset();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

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
