import { cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { storageKeys } from "../../kit/preferences";
import * as shell from "../../kit/shell";
import { AppearanceSection } from "./AppearanceSection";
import { AppUpdatesSection } from "./AppUpdatesSection";
import { renderSection, settle } from "./testRender";
import { TextSizeSection } from "./TextSizeSection";

vi.mock("../../kit/shell", async () => (await import("../../shell/shellMock")).shellMock());

beforeEach(() => localStorage.clear());
afterEach(cleanup);

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

describe("appearance", () => {
  test("choosing a card applies its theme at once, marks it and keeps it on this PC", () => {
    renderSection("TRAINER", <AppearanceSection />);
    const radios = screen.getAllByRole("radio");
    expect(radios.map((radio) => radio.querySelector("h3")?.textContent)).toEqual(["Light", "Dark", "Match this PC"]);
    expect(screen.getByText("Follows this PC's light or dark setting")).toBeTruthy();
    fireEvent.click(screen.getByRole("radio", { name: /Dark/ }));
    expect(screen.getByRole("radio", { name: /Dark/ }).getAttribute("aria-checked")).toBe("true");
    expect(screen.getByRole("radio", { name: /Light/ }).getAttribute("aria-checked")).toBe("false");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(localStorage.getItem(storageKeys.theme)).toBe("dark");
  });

  test("the arrow keys move the choice like any radio group, wrapping at the ends", () => {
    localStorage.setItem(storageKeys.theme, "light");
    renderSection("OWNER", <AppearanceSection />);
    const light = screen.getByRole("radio", { name: /Light/ });
    expect(light.tabIndex).toBe(0);
    fireEvent.keyDown(light, { key: "ArrowLeft" });
    const system = screen.getByRole("radio", { name: /Match this PC/ });
    expect(system.getAttribute("aria-checked")).toBe("true");
    expect(document.activeElement).toBe(system);
    fireEvent.keyDown(system, { key: "ArrowRight" });
    expect(localStorage.getItem(storageKeys.theme)).toBe("light");
  });
});

describe("text size", () => {
  test.each([
    ["0.85", "85%", { smaller: true, larger: false, reset: false }],
    ["1", "100%", { smaller: false, larger: false, reset: true }],
    ["1.3", "130%", { smaller: false, larger: true, reset: false }],
  ])("at scale %s the strip reads %s and disables the buttons that cannot act", (stored, shown, disabled) => {
    localStorage.setItem(storageKeys.textScale, stored);
    renderSection("FRONT_DESK", <TextSizeSection />);
    expect(screen.getByText(shown)).toBeTruthy();
    expect({
      smaller: button("Smaller text").disabled,
      larger: button("Larger text").disabled,
      reset: button("Reset").disabled,
    }).toEqual(disabled);
  });

  test("the buttons step through the scales and Reset returns to 100%", () => {
    renderSection("OWNER", <TextSizeSection />);
    fireEvent.click(button("Larger text"));
    fireEvent.click(button("Larger text"));
    expect(screen.getByText("120%")).toBeTruthy();
    expect(vi.mocked(shell.webView.setZoom)).toHaveBeenLastCalledWith(1.2);
    fireEvent.click(button("Smaller text"));
    expect(screen.getByText("110%")).toBeTruthy();
    fireEvent.click(button("Reset"));
    expect(screen.getByText("100%")).toBeTruthy();
    expect(localStorage.getItem(storageKeys.textScale)).toBe("1");
  });

  test("turning shortcuts off dims the list but keeps it readable", () => {
    renderSection("OWNER", <TextSizeSection />);
    const list = document.querySelector(".shortcut-box")!;
    expect(list.classList.contains("dimmed")).toBe(false);
    fireEvent.click(screen.getByLabelText("Enable keyboard shortcuts"));
    expect(list.classList.contains("dimmed")).toBe(true);
    expect(screen.getByText("Go to Settings")).toBeTruthy();
    expect(localStorage.getItem(storageKeys.shortcuts)).toBe("0");
  });
});

describe("app updates", () => {
  const message = () => screen.getByRole("status").textContent;
  const offered = { version: "1.4.0", currentVersion: "1.0.0", date: null, body: null };

  test("shows the installed version; a check with nothing newer walks to the latest-version message", async () => {
    let answer!: (value: null) => void;
    vi.mocked(shell.updater.check).mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    renderSection("TRAINER", <AppUpdatesSection />);
    expect(screen.getByText("Installed version").nextElementSibling?.textContent).toBe("1.0.0");
    fireEvent.click(button("Check for updates"));
    expect(message()).toBe("Checking for updates…");
    expect(button("Check for updates").disabled).toBe(true);
    answer(null);
    await settle();
    expect(message()).toBe("You have the latest version.");
    expect(button("Check for updates").disabled).toBe(false);
  });

  test("an offered update is installed and the program restarted", async () => {
    vi.mocked(shell.updater.check).mockResolvedValue(offered);
    vi.mocked(shell.updater.downloadAndInstall).mockResolvedValue(undefined);
    vi.mocked(shell.relaunch).mockResolvedValue(undefined);
    renderSection("OWNER", <AppUpdatesSection />);
    fireEvent.click(button("Check for updates"));
    await settle();
    expect(message()).toBe("Version 1.4.0 is available. Save your work before restarting.");
    fireEvent.click(button("Install update and restart"));
    expect(message()).toBe("Downloading and verifying version 1.4.0…");
    await settle();
    expect(shell.updater.downloadAndInstall).toHaveBeenCalledTimes(1);
    expect(shell.relaunch).toHaveBeenCalledTimes(1);
  });

  test.each([
    ["the check", "check", "Check for updates"],
    ["the install", "install", "Install update and restart"],
  ])("a failure of %s reads Update failed with its text and leaves the button as it was", async (_, step, label) => {
    vi.mocked(shell.updater.check).mockImplementation(() =>
      step === "check" ? Promise.reject("network unreachable") : Promise.resolve(offered),
    );
    vi.mocked(shell.updater.downloadAndInstall).mockRejectedValue(new Error("signature mismatch"));
    vi.mocked(shell.relaunch).mockReset();
    renderSection("OWNER", <AppUpdatesSection />);
    fireEvent.click(button("Check for updates"));
    await settle();
    if (step === "install") {
      fireEvent.click(button("Install update and restart"));
      await settle();
    }
    expect(message()).toBe(`Update failed. (${step === "check" ? "network unreachable" : "signature mismatch"})`);
    expect(button(label).disabled).toBe(false);
    expect(shell.relaunch).not.toHaveBeenCalled();
  });
});
