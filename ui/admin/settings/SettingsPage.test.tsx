import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { GymSettings, Role } from "../../kit";
import { fakeBackend } from "../../shell/testBackend";
import { renderSettings, settle } from "./testRender";
import { SETTINGS_LANGUAGE_KEY } from "./useSettingsLanguage";
import { eventually } from "../../testing/hangGuard";

vi.mock("../../kit/shell", async () => ({
  ...(await import("../../shell/shellMock")).shellMock(),
  autostart: { isEnabled: vi.fn(() => Promise.resolve(false)), enable: vi.fn(), disable: vi.fn() },
}));

const SETTINGS: GymSettings = {
  gymName: "Iron Temple",
  ownerName: "Olu Owner",
  email: null,
  phone: null,
  address: null,
  currency: "LKR",
  branchName: "Main branch",
  timezone: "Asia/Colombo",
  gatewayPort: 3000,
  duplicateWindowMinutes: 2,
  allowManualCheckin: true,
};

let backend: ReturnType<typeof fakeBackend>;
beforeEach(() => {
  localStorage.clear();
  backend = fakeBackend({ get_settings: async () => ({ ...SETTINGS }), get_opening_hours: async () => [], list_auto_backups: async () => [] });
});
afterEach(cleanup);

const navLabels = () =>
  within(screen.getByRole("navigation", { name: "Settings sections" }))
    .getAllByRole("link")
    .map((link) => link.textContent);

describe("which section opens", () => {
  test.each([
    ["FRONT_DESK", "/settings/profile", "/settings/appearance"],
    ["FRONT_DESK", "/settings/hours", "/settings/appearance"],
    ["TRAINER", "/settings", "/settings/appearance"],
    ["OWNER", "/settings", "/settings/profile"],
    ["MANAGER", "/settings/no-such-section", "/settings/profile"],
  ] as [Role, string, string][])("%s at %s is sent to %s in place of the entry it opened", async (role, path, expected) => {
    const { router } = renderSettings(role, path, { before: ["/members"] });
    await settle();
    expect(router.state.location.pathname).toBe(expected);
    expect(router.state.historyAction).toBe("REPLACE");
    // Back leaves the settings: no entry of the refused section was kept.
    await act(() => router.navigate(-1));
    expect(router.state.location.pathname).toBe("/members");
  });

  test("a section the role may see opens where it was asked for", async () => {
    const { router } = renderSettings("MANAGER", "/settings/backups");
    await settle();
    expect(router.state.location.pathname).toBe("/settings/backups");
    expect(screen.getByRole("heading", { name: "Backups & recovery" })).toBeTruthy();
  });

  test.each([
    ["TRAINER", ["Appearance", "Text size & shortcuts", "App updates", "Account & security", "Getting started", "User guide"]],
    [
      "OWNER",
      [
        "Gym profile",
        "Opening hours",
        "Attendance & fingerprint",
        "Receipts",
        "Appearance",
        "Text size & shortcuts",
        "App updates",
        "Account & security",
        "Backups & recovery",
        "Audit trail",
        "Getting started",
        "User guide",
      ],
    ],
  ] as [Role, string[]][])("%s sees these sections, in this order", async (role, labels) => {
    renderSettings(role, "/settings/appearance");
    await settle();
    expect(navLabels()).toEqual(labels);
  });

  test("the open section's link is marked current and following another link opens that section afresh", async () => {
    const { router } = renderSettings("OWNER", "/settings/profile");
    await settle();
    const nav = within(screen.getByRole("navigation", { name: "Settings sections" }));
    expect(nav.getByRole("link", { name: "Gym profile" }).getAttribute("aria-current")).toBe("page");
    fireEvent.click(nav.getByRole("link", { name: "Attendance & fingerprint" }));
    await settle();
    expect(router.state.location.pathname).toBe("/settings/attendance");
    expect(nav.getByRole("link", { name: "Attendance & fingerprint" }).getAttribute("aria-current")).toBe("page");
    expect(backend.calls("get_settings")).toHaveLength(2);
  });
});

describe("the keyboard in the sections", () => {
  test("a chosen section comes into view with its heading focused; the first one shown leaves the focus alone", async () => {
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    renderSettings("OWNER", "/settings/profile");
    await settle();
    expect(document.activeElement).toBe(document.body);
    expect(scrolled).not.toHaveBeenCalled();
    const link = within(screen.getByRole("navigation", { name: "Settings sections" })).getByRole("link", { name: "Opening hours" });
    link.focus();
    fireEvent.click(link);
    await settle();
    await eventually(() => expect(document.activeElement?.textContent).toBe("Opening hours"));
    expect(document.activeElement?.tagName).toBe("H2");
    expect(scrolled).toHaveBeenCalledWith({ block: "start" });
    delete (Element.prototype as Partial<Element>).scrollIntoView;
  });
});

describe("page head", () => {
  test("names the gym, the page and the note about local data", async () => {
    renderSettings("OWNER", "/settings/appearance");
    await settle();
    expect(screen.getByText("Iron Temple / workspace")).toBeTruthy();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Workspace settings");
    expect(screen.getByText("One place for the details that make your gym yours.")).toBeTruthy();
    expect(screen.getByText("Local, by design.").tagName).toBe("STRONG");
  });
});

describe("settings language", () => {
  test("Tamil redraws the title, the language label, the section list and the profile's labels at once, and stays chosen", async () => {
    const first = renderSettings("OWNER", "/settings/profile");
    await settle();
    fireEvent.change(screen.getByLabelText("Language"), { target: { value: "ta" } });

    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("பணியிட அமைப்புகள்");
    expect(screen.getByLabelText("மொழி")).toBeTruthy();
    expect(navLabels().slice(0, 3)).toEqual(["உடற்பயிற்சிக் கூட விவரம்", "திறந்திருக்கும் நேரம்", "வருகையும் கைரேகையும்"]);
    // The section is another user of the language: it follows the window event.
    for (const label of ["உடற்பயிற்சிக் கூடத்தின் பெயர்", "கிளையின் பெயர்", "தொலைபேசி எண்", "முகவரி", "மின்னஞ்சல்"]) {
      expect(screen.getByLabelText(label)).toBeTruthy();
    }
    expect(screen.getByRole("button", { name: "விவரங்களைச் சேமி" })).toBeTruthy();
    // Card titles and descriptions stay English.
    expect(screen.getByRole("heading", { level: 2, name: "Gym profile" })).toBeTruthy();
    expect(localStorage.getItem(SETTINGS_LANGUAGE_KEY)).toBe("ta");

    first.unmount();
    renderSettings("OWNER", "/settings/profile");
    await settle();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("பணியிட அமைப்புகள்");
    expect((screen.getByLabelText("மொழி") as HTMLSelectElement).value).toBe("ta");
  });

  test.each([
    ["si", "වැඩබිම් සැකසුම්", "ව්යායාම ශාලා පැතිකඩ"],
    ["en", "Workspace settings", "Gym profile"],
  ])("stored language %s draws %s", async (language, title, firstSection) => {
    localStorage.setItem(SETTINGS_LANGUAGE_KEY, language);
    renderSettings("OWNER", "/settings/appearance");
    await settle();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe(title);
    expect(navLabels()[0]).toBe(firstSection);
  });

  test("an unknown stored value counts as English", async () => {
    localStorage.setItem(SETTINGS_LANGUAGE_KEY, "fr");
    renderSettings("OWNER", "/settings/appearance");
    await settle();
    expect((screen.getByLabelText("Language") as HTMLSelectElement).value).toBe("en");
  });
});
