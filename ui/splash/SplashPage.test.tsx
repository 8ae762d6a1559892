import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import * as shell from "../kit/shell";
import { SplashPage } from "./SplashPage";

vi.mock("../kit/shell", () => ({
  invoke: vi.fn(),
  listen: vi.fn(),
  appVersion: vi.fn(),
}));

type Handler = (payload: unknown) => void;
let handlers: Map<string, Handler>;
const unlisten = vi.fn();

const progress = (done: number, label: string, finished = false) => ({ done, total: 5, label, finished });
const send = (payload: unknown) => act(() => handlers.get("startup://progress")!(payload));

beforeEach(() => {
  handlers = new Map();
  unlisten.mockReset();
  vi.mocked(shell.listen).mockImplementation((event, handler) => {
    handlers.set(event, handler as Handler);
    return unlisten;
  });
  vi.mocked(shell.invoke).mockResolvedValue(progress(0, "Opening your gym database…"));
  vi.mocked(shell.appVersion).mockResolvedValue("1.0.0");
});

afterEach(cleanup);

const bar = () => screen.getByRole("progressbar", { name: "Startup progress" });
const status = () => screen.getByRole("status");

describe("splash page", () => {
  test("starts before anything is known, then asks for the status and the version", async () => {
    render(<SplashPage />);
    expect(status()).toHaveProperty("textContent", "Starting Ombrelin…");
    expect(screen.getByText("0%")).toBeTruthy();
    expect(shell.invoke).toHaveBeenCalledWith("startup_status");
    await act(async () => {});
    expect(status().textContent).toBe("Opening your gym database…");
    expect(screen.getByText("Version 1.0.0")).toBeTruthy();
  });

  test("shows 40% for 2 of 5 and fills the bar that far", async () => {
    render(<SplashPage />);
    await act(async () => {});
    send(progress(2, "Starting fingerprint attendance…"));
    expect(screen.getByText("40%")).toBeTruthy();
    expect(status().textContent).toBe("Starting fingerprint attendance…");
    expect(bar().getAttribute("aria-valuenow")).toBe("40");
    expect(bar().getAttribute("aria-valuemin")).toBe("0");
    expect(bar().getAttribute("aria-valuemax")).toBe("100");
    expect((bar().firstElementChild as HTMLElement).style.width).toBe("40%");
  });

  test("ignores a late record with a smaller done", async () => {
    render(<SplashPage />);
    await act(async () => {});
    send(progress(3, "Loading your gym settings…"));
    send(progress(2, "Starting fingerprint attendance…"));
    expect(screen.getByText("60%")).toBeTruthy();
    expect(status().textContent).toBe("Loading your gym settings…");
  });

  test("a late status answer does not move the bar back either", async () => {
    let answer: (value: unknown) => void = () => {};
    vi.mocked(shell.invoke).mockReturnValue(new Promise((resolve) => (answer = resolve)));
    render(<SplashPage />);
    send(progress(4, "Preparing your workspace…"));
    await act(async () => answer(progress(1, "Checking today’s backup…")));
    expect(screen.getByText("80%")).toBeTruthy();
  });

  test("says it is ready when finished and stops being busy", async () => {
    render(<SplashPage />);
    await act(async () => {});
    expect(screen.getByRole("main").getAttribute("aria-busy")).toBe("true");
    send(progress(5, "Ready", true));
    expect(status().textContent).toBe("Ready. Opening your workspace…");
    expect(screen.getByText("100%")).toBeTruthy();
    expect(screen.getByRole("main").getAttribute("aria-busy")).toBe("false");
  });

  test("failures of the status and version calls leave the page as it is", async () => {
    vi.mocked(shell.invoke).mockRejectedValue("Application error: gone");
    vi.mocked(shell.appVersion).mockRejectedValue("Application error: gone");
    render(<SplashPage />);
    await act(async () => {});
    expect(status().textContent).toBe("Starting Ombrelin…");
    expect(screen.getByText("0%")).toBeTruthy();
  });

  test("status line is announced politely and the art is hidden from screen readers", () => {
    const { container } = render(<SplashPage />);
    expect(status().getAttribute("aria-live")).toBe("polite");
    const art = container.querySelector(".splash-art")!;
    expect(art.getAttribute("aria-hidden")).toBe("true");
    expect(art.textContent).toContain("Stronger every day");
    expect(art.textContent).toContain("Your gym, in one place");
    expect(screen.getByText("Your gym. Beautifully organized.")).toBeTruthy();
  });

  test("stops listening when the page goes away", () => {
    const { unmount } = render(<SplashPage />);
    unmount();
    expect(unlisten).toHaveBeenCalledTimes(1);
  });
});
