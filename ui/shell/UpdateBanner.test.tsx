import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import * as shell from "../kit/shell";
import type { DownloadEvent } from "../kit/shell";
import { UpdateBanner } from "./UpdateBanner";

vi.mock("../kit/shell", () => ({
  updater: { check: vi.fn(), downloadAndInstall: vi.fn() },
  relaunch: vi.fn(),
}));

const offer = { version: "1.1.0", currentVersion: "1.0.0", date: null, body: null };

// The download stays open until the test settles it, so each step can be seen.
let emit: (event: DownloadEvent) => void;
let finish: (failure?: string) => void;

beforeEach(() => {
  vi.mocked(shell.updater.check).mockReset().mockResolvedValue(offer);
  vi.mocked(shell.relaunch).mockReset().mockResolvedValue();
  vi.mocked(shell.updater.downloadAndInstall)
    .mockReset()
    .mockImplementation(
      (onEvent) =>
        new Promise<void>((resolve, reject) => {
          emit = onEvent;
          finish = (failure) => (failure ? reject(failure) : resolve());
        }),
    );
});

afterEach(cleanup);

const button = () => screen.getByRole("button") as HTMLButtonElement;

async function showOffer() {
  render(<UpdateBanner />);
  await act(async () => {});
  expect(screen.getByRole("status").textContent).toContain("Ombrelin Zorivar 1.1.0 is available.");
  fireEvent.click(screen.getByRole("button", { name: "Update now" }));
}

describe("update banner", () => {
  test("no update shows nothing", async () => {
    vi.mocked(shell.updater.check).mockResolvedValue(null);
    const { container } = render(<UpdateBanner />);
    await act(async () => {});
    expect(container.innerHTML).toBe("");
  });

  test("progress in percent, then installing, then the restart", async () => {
    await showOffer();
    act(() => emit({ event: "Started", data: { contentLength: 1000 } }));
    act(() => emit({ event: "Progress", data: { chunkLength: 250 } }));
    expect(button().textContent).toBe("25%");
    expect(button().disabled).toBe(true);
    act(() => emit({ event: "Finished" }));
    expect(button().textContent).toBe("Installing…");
    expect(shell.relaunch).not.toHaveBeenCalled();
    await act(async () => finish());
    expect(shell.relaunch).toHaveBeenCalledTimes(1);
  });

  test("an unknown total reads Downloading…", async () => {
    await showOffer();
    act(() => emit({ event: "Started", data: { contentLength: null } }));
    act(() => emit({ event: "Progress", data: { chunkLength: 4096 } }));
    expect(button().textContent).toBe("Downloading…");
    expect(button().disabled).toBe(true);
  });

  test("a failure shows its text and resets the button", async () => {
    await showOffer();
    act(() => emit({ event: "Started", data: { contentLength: 1000 } }));
    act(() => emit({ event: "Progress", data: { chunkLength: 500 } }));
    await act(async () => finish("The update's signature does not match."));
    expect(screen.getByText("The update's signature does not match.")).toBeTruthy();
    expect(button().textContent).toBe("Update now");
    expect(button().disabled).toBe(false);
    expect(shell.relaunch).not.toHaveBeenCalled();
  });
});
