import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import * as shell from "../kit/shell";
import { SetupWizard } from "./SetupWizard";
import { fakeBackend } from "./testBackend";

vi.mock("../kit/shell", async () => (await import("./shellMock")).shellMock());

afterEach(cleanup);

let onComplete: ReturnType<typeof vi.fn>;
let backend: ReturnType<typeof fakeBackend>;
let setupAnswer: () => Promise<unknown>;

beforeEach(() => {
  onComplete = vi.fn();
  setupAnswer = () => Promise.resolve({ id: "u-1", fullName: "Olu Owner", username: "owner", role: "OWNER" });
  backend = fakeBackend({
    complete_setup: () => setupAnswer(),
    restore_backup: () => Promise.resolve(null),
  });
  vi.mocked(shell.dialog.open).mockReset();
  render(<SetupWizard onComplete={onComplete} />);
});

const input = (label: string | RegExp) => screen.getByLabelText(label) as HTMLInputElement;
const type = (label: string, value: string) => fireEvent.change(input(label), { target: { value } });
// Text queries: role queries over the several hundred options of the selects are slow.
const button = (name: string) => screen.getByText(name, { selector: "button" }) as HTMLButtonElement;
const press = (name: string) => fireEvent.click(button(name));
const heading = () => document.querySelector("h1")?.textContent;
const errorLine = () => screen.queryByRole("alert")?.textContent ?? "";
const settle = () => act(async () => {});

function fillStepOne({ country = "LK", phone = "077 123 4567" } = {}) {
  type("Gym name", "Iron Temple");
  type("Owner name", "Olu Owner");
  type("Country calling code", country);
  type("Phone number", phone);
  type("Sign-in email", "owner@example.com");
}

function toStepThree(password = "secret1") {
  fillStepOne();
  press("Continue");
  type("Password", password);
  type("Confirm password", password);
  press("Continue");
}

const sentSetup = () => backend.calls("complete_setup")[0]?.[1] as { input: Record<string, unknown> } | undefined;

describe("setup wizard", () => {
  test("starts on step 1 with the gym name focused and the described start values", () => {
    expect(heading()).toBe("Gym details");
    expect(document.activeElement).toBe(input("Gym name"));
    expect(input("Branch name").value).toBe("Main branch");
    expect(input("Country calling code").value).toBe("LK");
    expect(input("Currency").value).toBe("LKR");
    expect((input("Country calling code") as unknown as HTMLSelectElement).selectedOptions[0].textContent).toBe(
      "Sri Lanka (+94)",
    );
    expect(button("Back").disabled).toBe(true);
  });

  test("three steps send one setup with the phone in international form and the owner's e-mail", async () => {
    toStepThree();
    expect(heading()).toBe("Membership packages and fingerprint machine");
    press("Finish setup");
    await settle();
    expect(sentSetup()?.input).toEqual({
      gymName: "Iron Temple",
      ownerName: "Olu Owner",
      ownerEmail: "owner@example.com",
      phone: "+94771234567",
      address: "",
      currency: "LKR",
      branchName: "Main branch",
      timezone: expect.any(String),
      ownerPassword: "secret1",
      gatewayPort: 3000,
      packages: [
        { name: "Day pass", price: 500, durationValue: 1, durationUnit: "DAYS" },
        { name: "Monthly", price: 5000, durationValue: 1, durationUnit: "MONTHS" },
        { name: "Quarterly", price: 13500, durationValue: 3, durationUnit: "MONTHS" },
        { name: "Annual", price: 48000, durationValue: 12, durationUnit: "MONTHS" },
      ],
    });
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  test("each step puts the focus in its first field", () => {
    fillStepOne();
    press("Continue");
    expect(heading()).toBe("Zorivar email access");
    expect(document.activeElement).toBe(document.querySelector(".wizard-card input"));
    type("Password", "secret1");
    type("Confirm password", "secret1");
    press("Continue");
    expect(document.activeElement).toBe(screen.getAllByLabelText("Package name")[0]);
    press("Back");
    expect(document.activeElement).toBe(document.querySelector(".wizard-card input"));
  });

  test.each([
    ["too short for Sri Lanka", "LK", "12345"],
    ["a Sri Lankan number under the United States", "US", "077 123 4567"],
    ["a number inside other text", "LK", "call 077 123 4567"],
  ])("%s stays on step 1 with the phone message", (_, country, phone) => {
    fillStepOne({ country, phone });
    press("Continue");
    expect(heading()).toBe("Gym details");
    expect(errorLine()).toBe("Enter a valid phone number for the selected country.");
  });

  test.each([
    ["a 5-character password", "12345", "12345", "Use a password of at least 6 characters."],
    ["a differing confirmation", "secret1", "secret2", "The passwords do not match."],
  ])("%s stops on step 2 and sends nothing", async (_, password, confirmation, message) => {
    fillStepOne();
    press("Continue");
    type("Password", password);
    type("Confirm password", confirmation);
    press("Continue");
    await settle();
    expect(heading()).toBe("Zorivar email access");
    expect(errorLine()).toBe(message);
    expect(backend.calls("complete_setup")).toEqual([]);
  });

  test("a password of exactly 6 characters, which the setup takes, goes on and is sent", async () => {
    toStepThree("secret");
    expect(heading()).toBe("Membership packages and fingerprint machine");
    press("Finish setup");
    await settle();
    expect(sentSetup()?.input.ownerPassword).toBe("secret");
  });

  test("+ Add package gives the new row's name the keyboard", () => {
    toStepThree();
    press("+ Add package");
    const names = screen.getAllByLabelText("Package name");
    expect(names).toHaveLength(5);
    expect(document.activeElement).toBe(names[4]);
  });

  test("Back keeps everything typed on every step", () => {
    fillStepOne();
    type("Address", "12 Galle Road");
    press("Continue");
    expect(input("Sign-in email").value).toBe("owner@example.com");
    type("Password", "secret1");
    type("Confirm password", "secret1");
    press("Continue");
    fireEvent.change(screen.getAllByLabelText("Package name")[0], { target: { value: "Drop-in" } });
    press("Back");
    expect(input("Password").value).toBe("secret1");
    expect(input("Confirm password").value).toBe("secret1");
    press("Back");
    expect(input("Gym name").value).toBe("Iron Temple");
    expect(input("Owner name").value).toBe("Olu Owner");
    expect(input("Phone number").value).toBe("077 123 4567");
    expect(input("Address").value).toBe("12 Galle Road");
    press("Continue");
    press("Continue");
    expect((screen.getAllByLabelText("Package name")[0] as HTMLInputElement).value).toBe("Drop-in");
  });

  test("a changed currency shows in the price header", () => {
    type("Currency", "USD");
    toStepThree();
    expect(screen.getByText("Price (USD)", { selector: "th" })).toBeTruthy();
  });

  test("blank and removed package rows are not sent; a cleared number holds 0", async () => {
    toStepThree();
    const names = () => screen.getAllByLabelText("Package name");
    fireEvent.change(names()[0], { target: { value: "   " } });
    fireEvent.click(screen.getAllByLabelText("Remove")[3]);
    fireEvent.change(screen.getAllByLabelText("Price")[1], { target: { value: "" } });
    press("+ Add package");
    press("+ Add package");
    fireEvent.change(names()[4], { target: { value: "Student" } });
    press("Finish setup");
    await settle();
    expect(sentSetup()?.input.packages).toEqual([
      { name: "Monthly", price: 0, durationValue: 1, durationUnit: "MONTHS" },
      { name: "Quarterly", price: 13500, durationValue: 3, durationUnit: "MONTHS" },
      { name: "Student", price: 0, durationValue: 1, durationUnit: "MONTHS" },
    ]);
  });

  test("every row removed sends an empty list", async () => {
    toStepThree();
    for (const remove of screen.getAllByLabelText("Remove")) fireEvent.click(remove);
    press("Finish setup");
    await settle();
    expect(sentSetup()?.input.packages).toEqual([]);
  });

  test("a removed row hands the focus to the Remove that takes its place, the last one to the one above, none left to Add package", () => {
    toStepThree();
    const removes = () => screen.getAllByLabelText("Remove");
    const count = removes().length;
    const second = removes()[1];
    second.focus();
    fireEvent.click(second);
    expect(document.activeElement).toBe(removes()[1]);
    const last = removes()[count - 2];
    last.focus();
    fireEvent.click(last);
    expect(document.activeElement).toBe(removes()[count - 3]);
    for (const remove of removes()) {
      remove.focus();
      fireEvent.click(remove);
    }
    expect(document.activeElement).toBe(button("+ Add package"));
  });

  test("while the setup runs the button reads Setting up…; a refusal keeps step 3 and its contents", async () => {
    let refuse: (text: string) => void = () => {};
    setupAnswer = () => new Promise((_, fail) => (refuse = fail));
    toStepThree();
    fireEvent.change(screen.getByLabelText(/^Fingerprint gateway port/), { target: { value: "4000" } });
    press("Finish setup");
    expect(button("Setting up…").disabled).toBe(true);
    expect(button("Back").disabled).toBe(true);
    await act(async () => refuse("This gym is already set up."));
    expect(errorLine()).toBe("This gym is already set up.");
    expect(heading()).toBe("Membership packages and fingerprint machine");
    expect((screen.getByLabelText(/^Fingerprint gateway port/) as HTMLInputElement).value).toBe("4000");
    expect(onComplete).not.toHaveBeenCalled();
  });

  describe("restore instead", () => {
    test("a cancelled file dialog calls nothing", async () => {
      vi.mocked(shell.dialog.open).mockResolvedValue(null);
      press("Restore from a backup file instead");
      await settle();
      expect(shell.dialog.open).toHaveBeenCalledWith({
        filters: [{ name: "Ombrelin backup", extensions: ["db"] }],
        multiple: false,
        directory: false,
      });
      expect(backend.calls("restore_backup")).toEqual([]);
      expect(onComplete).not.toHaveBeenCalled();
    });

    test("a chosen file is restored without an owner password and completes", async () => {
      vi.mocked(shell.dialog.open).mockResolvedValue(["/media/usb/gym.db"]);
      press("Restore from a backup file instead");
      await settle();
      const [[, args]] = backend.calls("restore_backup");
      expect(args).toEqual({ path: "/media/usb/gym.db" });
      expect(Object.keys(args as object)).not.toContain("ownerPassword");
      expect(onComplete).toHaveBeenCalledTimes(1);
    });

    test("a refused restore shows its text and stays", async () => {
      vi.mocked(shell.dialog.open).mockResolvedValue(["/tmp/notes.db"]);
      backend = fakeBackend({ restore_backup: () => Promise.reject("This file is not an Ombrelin Zorivar backup.") });
      press("Restore from a backup file instead");
      await settle();
      expect(errorLine()).toBe("This file is not an Ombrelin Zorivar backup.");
      expect(heading()).toBe("Gym details");
      expect(onComplete).not.toHaveBeenCalled();
    });
  });

  describe("a refused step comes into view on the field it is about", () => {
    let scrolled: Element[];
    beforeEach(() => {
      scrolled = [];
      Element.prototype.scrollIntoView = function (this: Element) {
        scrolled.push(this);
      };
    });
    afterEach(() => {
      delete (Element.prototype as Partial<Element>).scrollIntoView;
    });

    const refusedOn = (label: string | RegExp, message: string) => {
      expect(errorLine()).toBe(message);
      const field = input(label);
      expect(document.activeElement).toBe(field);
      expect(field.getAttribute("aria-invalid")).toBe("true");
      expect(document.getElementById(field.getAttribute("aria-describedby")!)?.textContent).toBe(message);
      expect(scrolled).toContain(screen.getByRole("alert"));
    };

    test.each([
      ["a phone that is not a number, from Continue", () => {
        fillStepOne({ phone: "12345" });
        press("Continue");
      }, "Phone number", "Enter a valid phone number for the selected country."],
      ["a short password", () => {
        fillStepOne();
        press("Continue");
        type("Password", "12345");
        type("Confirm password", "12345");
        press("Continue");
      }, "Password", "Use a password of at least 6 characters."],
      ["a confirmation that differs", () => {
        fillStepOne();
        press("Continue");
        type("Password", "secret1");
        type("Confirm password", "secret2");
        press("Continue");
      }, "Confirm password", "The passwords do not match."],
      ["a one-letter owner name, before step 2", () => {
        fillStepOne();
        type("Owner name", " a ");
        press("Continue");
      }, "Owner name", "Enter the owner's name."],
      ["a blank gym name", () => {
        fillStepOne();
        type("Gym name", "  ");
        press("Continue");
      }, "Gym name", "Enter the gym name."],
      ["an e-mail the setup would not take", () => {
        fillStepOne();
        type("Sign-in email", "owner@example");
        press("Continue");
      }, "Sign-in email", "Enter a valid sign-in email address."],
    ])("%s", (_, refuse, label, message) => {
      refuse();
      refusedOn(label, message);
    });

    test("the phone's error line stands right under the phone field", () => {
      fillStepOne({ phone: "12345" });
      press("Continue");
      const line = screen.getByRole("alert");
      expect(line.previousElementSibling).toBe(document.querySelector(".phone-row"));
      expect(line.parentElement).toBe(input("Phone number").closest(".field"));
    });

    test.each([
      ["Enter the owner's name.", "Owner name"],
      ["Keep the gym name to 200 characters.", "Gym name"],
      ["Remove the control characters from the owner's name.", "Owner name"],
      ["Choose a time zone from the list.", /^Time zone/],
      ["Enter a valid phone number with a country calling code.", "Phone number"],
      ["Use a password of at least 6 characters.", "Password"],
    ])("a Finish refused with %j goes back to its field %s, focused and marked", async (message, label) => {
      setupAnswer = () => Promise.reject(message);
      toStepThree();
      press("Finish setup");
      await settle();
      refusedOn(label, message);
      // Its own line only: nothing under the step that has no such field.
      expect(screen.getAllByRole("alert")).toHaveLength(1);
    });

    test.each([
      ["Enter a valid duration.", "Length", "4000", 2],
      ["Enter a valid price.", "Price", "2000000000", 1],
      ["Keep the package name to 200 characters.", "Package name", "x".repeat(201), 3],
    ])("a Finish refused with %j marks and focuses the %s of the row at fault, its line under that row", async (message, label, value, at) => {
      setupAnswer = () => Promise.reject(message);
      toStepThree();
      fireEvent.change(screen.getAllByLabelText(label)[at], { target: { value } });
      press("Finish setup");
      await settle();
      expect(heading()).toBe("Membership packages and fingerprint machine");
      const field = screen.getAllByLabelText(label)[at] as HTMLInputElement;
      expect(document.activeElement).toBe(field);
      expect(field.value).toBe(value);
      expect(field.getAttribute("aria-invalid")).toBe("true");
      const row = field.closest("tr")!;
      expect(row.className).toContain("row-refused");
      expect(row.nextElementSibling?.textContent).toBe(message);
      expect(document.getElementById(field.getAttribute("aria-describedby")!)?.textContent).toBe(message);
      expect(screen.getAllByRole("alert")).toHaveLength(1);
    });

    // Rows before the one at fault that must not be taken for it.
    test.each([
      ["a package of exactly the longest length", [["Length", 0, "3660"]]],
      ["a blank row, which is not sent, whatever its length", [["Package name", 0, ""], ["Length", 0, "5000"]]],
    ] as [string, [string, number, string][]][])(
      "a duration refused after %s marks the row at fault",
      async (_, before) => {
        setupAnswer = () => Promise.reject("Enter a valid duration.");
        toStepThree();
        for (const [label, at, value] of before) {
          fireEvent.change(screen.getAllByLabelText(label)[at], { target: { value } });
        }
        fireEvent.change(screen.getAllByLabelText("Length")[2], { target: { value: "3661" } });
        press("Finish setup");
        await settle();
        const lengths = screen.getAllByLabelText("Length") as HTMLInputElement[];
        expect(document.activeElement).toBe(lengths[2]);
        expect(lengths.map((field) => field.getAttribute("aria-invalid"))).toEqual([null, null, "true", null]);
        expect(lengths[0].closest("tr")!.className).not.toContain("row-refused");
      },
    );

    test("a Finish refused for the last step's own reasons stays there, unmarked", async () => {
      setupAnswer = () => Promise.reject("Choose a gateway port of 1024 or higher.");
      toStepThree();
      press("Finish setup");
      await settle();
      expect(heading()).toBe("Membership packages and fingerprint machine");
      expect(errorLine()).toBe("Choose a gateway port of 1024 or higher.");
      expect(document.querySelector("[aria-invalid]")).toBeNull();
    });

    test("the mark goes once the step is sent again and passes", () => {
      fillStepOne({ phone: "12345" });
      press("Continue");
      type("Phone number", "077 123 4567");
      press("Continue");
      expect(heading()).toBe("Zorivar email access");
      expect(document.querySelector("[aria-invalid]")).toBeNull();
    });

    test("a refused restore comes into view too", async () => {
      vi.mocked(shell.dialog.open).mockResolvedValue(["/tmp/notes.db"]);
      backend = fakeBackend({ restore_backup: () => Promise.reject("This file is not an Ombrelin Zorivar backup.") });
      press("Restore from a backup file instead");
      await settle();
      expect(scrolled).toContain(screen.getByRole("alert"));
    });
  });
});
