import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { markGuideSeen, TestApp as App } from "./testApp";
import { fakeBackend, signedIn } from "./testBackend";

vi.mock("../kit/shell", async () => (await import("./shellMock")).shellMock());

// The payroll screen fails to render; every other one is fine.
vi.mock("../admin/dashboard", () => ({ DashboardPage: () => <h1>Overview</h1> }));
vi.mock("../payroll", () => ({
  PayrollPage: () => {
    throw new Error("Cannot read the pay run.");
  },
}));

beforeEach(() => {
  markGuideSeen();
  window.location.hash = "#/payroll";
  vi.spyOn(console, "error").mockImplementation(() => {});
  fakeBackend({ app_status: () => Promise.resolve(signedIn("OWNER")) });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

test("a screen that fails shows the error page in the page area; the frame stays and a new route clears it", async () => {
  render(<App />);
  await act(async () => {});
  const pageArea = screen.getByRole("main");
  expect(pageArea.textContent).toContain("This page couldn’t open");
  expect(screen.getByRole("alert").textContent).toBe("Cannot read the pay run.");
  expect(screen.getByRole("navigation", { name: "Workspace" })).toBeTruthy();
  expect(screen.getByRole("button", { name: "Lock" })).toBeTruthy();
  expect(console.error).toHaveBeenCalledWith("Page failed to render", expect.any(Error), expect.any(String));

  fireEvent.click(screen.getByRole("button", { name: "Back to overview" }));
  await act(async () => {});
  expect(window.location.hash).toBe("#/");
  expect(screen.getByRole("heading", { name: "Overview" })).toBeTruthy();
  expect(screen.queryByText("This page couldn’t open")).toBeNull();
});
