import { cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { GymSettings } from "../../kit";
import { fakeBackend } from "../../shell/testBackend";
import { AttendanceSettingsSection } from "./AttendanceSettingsSection";
import { storedSettings } from "./gymSettings.fixture";
import { GymProfileSection } from "./GymProfileSection";
import { LOGO_KEY } from "./logo";
import { loadAppStyles } from "../../kit/testStyles";
import { renderSection, settle } from "./testRender";
import { eventually } from "../../testing/hangGuard";

vi.mock("../../kit/shell", async () => ({
  ...(await import("../../shell/shellMock")).shellMock(),
  autostart: { isEnabled: vi.fn(() => Promise.reject("no autostart here")), enable: vi.fn(), disable: vi.fn() },
}));

let backend: ReturnType<typeof fakeBackend>;
let updateAnswer: () => Promise<unknown>;

function openWith(settings: GymSettings) {
  updateAnswer = async () => null;
  backend = fakeBackend({ get_settings: async () => settings, update_settings: () => updateAnswer() });
  return renderSection("OWNER", <GymProfileSection />);
}

beforeEach(() => localStorage.clear());
afterEach(cleanup);

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const type = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });
const submit = () => fireEvent.click(screen.getByRole("button", { name: "Save profile" }));
const sent = () => (backend.calls("update_settings").at(-1)?.[1] as { input: GymSettings } | undefined)?.input;

describe("gym profile form", () => {
  test("shows the stored record, the fixed currency, and saves every field as edited", async () => {
    const { refresh } = openWith(storedSettings());
    await settle();
    expect(field("Gym name").value).toBe("Iron Temple");
    expect((screen.getByLabelText(/^Time zone/) as HTMLSelectElement).value).toBe("Asia/Colombo");
    expect(screen.getByText("Currency (LKR) is fixed after setup so past payments stay consistent.")).toBeTruthy();

    type("Gym name", "  Steel Works ");
    type("Owner name", "");
    submit();
    await settle();
    expect(sent()).toEqual(storedSettings({ gymName: "  Steel Works ", ownerName: "" }));
    expect(screen.getByText("Settings saved.")).toBeTruthy();
    expect(refresh).toHaveBeenCalledTimes(1);
  });

  test("a refused save shows the back end's text and keeps the edits; the status is not refreshed", async () => {
    const { refresh } = openWith(storedSettings());
    await settle();
    updateAnswer = () => Promise.reject("Enter the gym name.");
    type("Gym name", "X");
    submit();
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Enter the gym name.");
    expect(field("Gym name").value).toBe("X");
    expect(refresh).not.toHaveBeenCalled();
  });

  test("a refused gym name stands under the gym name, marked and focused, not at the end of the section", async () => {
    openWith(storedSettings());
    await settle();
    updateAnswer = () => Promise.reject("Enter the gym name.");
    type("Gym name", "a");
    submit();
    await settle();
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toBe("Enter the gym name.");
    expect(document.activeElement).toBe(field("Gym name"));
    expect(field("Gym name").getAttribute("aria-invalid")).toBe("true");
    expect(alert.closest(".field")).toBe(field("Gym name").closest(".field"));
  });

  test("a failed load draws only its error", async () => {
    backend = fakeBackend({ get_settings: () => Promise.reject("Database error: Query returned no rows") });
    renderSection("OWNER", <GymProfileSection />);
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Database error: Query returned no rows");
    expect(screen.queryByRole("button", { name: "Save profile" })).toBeNull();
  });
});

describe("phone number", () => {
  test("a stored Sri Lankan number opens as LK with its national number", async () => {
    openWith(storedSettings({ phone: "+94771234567" }));
    await settle();
    expect(field("Country calling code").value).toBe("LK");
    expect(field("Phone").value).toBe("771234567");
  });

  test("a stored text that does not parse shows as it is, under LK, and goes back unchanged when untouched", async () => {
    openWith(storedSettings({ phone: "call the desk" }));
    await settle();
    expect(field("Country calling code").value).toBe("LK");
    expect(field("Phone").value).toBe("call the desk");
    submit();
    await settle();
    expect(sent()?.phone).toBe("call the desk");
  });

  test.each([
    ["a local number under LK", "LK", "077 123 4567", "+94771234567"],
    ["the same digits revalidated for GB after only the country changed", "GB", "771234567", null],
    ["a British number under GB", "GB", "020 7946 0018", "+442079460018"],
    ["an emptied number", "LK", "   ", ""],
    ["too few digits", "LK", "12345", null],
  ])("%s", async (_, country, number, expected) => {
    openWith(storedSettings({ phone: "+94771234567" }));
    await settle();
    if (number !== "771234567") type("Phone", number);
    type("Country calling code", country);
    submit();
    await settle();
    if (expected === null) {
      expect(screen.getByText("Enter a valid phone number.")).toBeTruthy();
      expect(backend.calls("update_settings")).toHaveLength(0);
    } else {
      expect(sent()?.phone).toBe(expected);
    }
  });
});

describe("a refused phone", () => {
  test("takes the keyboard to the number, marks both phone controls, and the mark goes once the number reads", async () => {
    openWith(storedSettings());
    await settle();
    type("Phone", "12");
    submit();
    await settle();
    expect(document.activeElement).toBe(field("Phone"));
    expect(field("Phone").getAttribute("aria-invalid")).toBe("true");
    expect(field("Country calling code").getAttribute("aria-invalid")).toBe("true");
    type("Phone", "0771234567");
    expect(field("Phone").hasAttribute("aria-invalid")).toBe(false);
    expect(field("Country calling code").hasAttribute("aria-invalid")).toBe(false);
  });
});

describe("logo", () => {
  const choose = (file: File) => fireEvent.change(screen.getByLabelText(/Upload New Logo/), { target: { files: [file] } });
  const fileOf = (bytes: number, type = "image/png") => new File([new Uint8Array(bytes)], "logo.png", { type });

  test("a small image shows and is kept on this PC at once; Remove Logo forgets it", async () => {
    openWith(storedSettings());
    await settle();
    choose(fileOf(1000));
    await eventually(() => expect(screen.getByAltText("Gym logo")).toBeTruthy());
    expect(localStorage.getItem(LOGO_KEY)).toMatch(/^data:image\/png;base64,/);
    expect(backend.calls("update_settings")).toHaveLength(0);

    fireEvent.click(screen.getByRole("button", { name: "Remove Logo" }));
    expect(screen.queryByAltText("Gym logo")).toBeNull();
    expect(localStorage.getItem(LOGO_KEY)).toBeNull();
    expect(screen.queryByRole("button", { name: "Remove Logo" })).toBeNull();
  });

  test("an image over 1.87 MB is refused and the previous logo stays", async () => {
    localStorage.setItem(LOGO_KEY, "data:image/png;base64,AAAA");
    openWith(storedSettings());
    await settle();
    choose(fileOf(1_870_001));
    await settle();
    expect(screen.getByText("Logo image should be under 1.87 MB.")).toBeTruthy();
    expect(localStorage.getItem(LOGO_KEY)).toBe("data:image/png;base64,AAAA");
    expect((screen.getByAltText("Gym logo") as HTMLImageElement).src).toBe("data:image/png;base64,AAAA");
  });

  test("with every area's styles on the page the logo box keeps its own size, and not the receipt designer's paper look", async () => {
    const unload = loadAppStyles();
    try {
      localStorage.setItem(LOGO_KEY, "data:image/png;base64,AAAA");
      openWith(storedSettings());
      await settle();
      const box = getComputedStyle(screen.getByAltText("Gym logo").parentElement!);
      expect([box.width, box.height]).toEqual(["64px", "64px"]);
      // The designer's white paper and inner padding would show round a transparent logo.
      expect([box.backgroundColor, box.padding]).toEqual(["rgba(0, 0, 0, 0)", ""]);
    } finally {
      unload();
    }
  });
});

describe("the two sections each save the whole record", () => {
  test("an unsaved gym name in the profile does not reach the attendance section's save", async () => {
    openWith(storedSettings());
    await settle();
    type("Gym name", "Not saved");
    cleanup();
    renderSection("OWNER", <AttendanceSettingsSection />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Save attendance settings" }));
    await settle();
    expect(sent()?.gymName).toBe("Iron Temple");
  });
});
