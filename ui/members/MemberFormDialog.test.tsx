import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { ToastProvider } from "../kit/toast";
import { fakeBackend } from "../shell/testBackend";
import { MemberFormDialog, type MemberFormValues } from "./MemberFormDialog";
import { preparePhoto } from "./preparePhoto";

vi.mock("../kit/shell", async () => (await import("../shell/shellMock")).shellMock());
vi.mock("./preparePhoto", () => ({ preparePhoto: vi.fn() }));

const PHOTO = "data:image/jpeg;base64,/9j/NEW";

beforeEach(() => {
  vi.mocked(preparePhoto).mockReset().mockResolvedValue(PHOTO);
});

afterEach(cleanup);

async function settle() {
  await act(async () => {});
}

function open(props: { initial?: MemberFormValues; initialPhoto?: string | null } = {}) {
  const onSaved = vi.fn();
  const onClose = vi.fn();
  render(
    <ToastProvider>
      <MemberFormDialog {...props} onClose={onClose} onSaved={onSaved} />
    </ToastProvider>,
  );
  return { onSaved, onClose };
}

const dialog = () => screen.getByRole("dialog");
const type = (label: string, value: string) => fireEvent.change(within(dialog()).getByLabelText(label), { target: { value } });
const save = async () => {
  fireEvent.click(screen.getByRole("button", { name: "Save member" }));
  await settle();
};
const choosePhoto = async (file = new File(["x"], "me.png", { type: "image/png" })) => {
  fireEvent.change(dialog().querySelector('input[type="file"]')!, { target: { files: [file] } });
  await settle();
};

describe("member form", () => {
  test("a new member starts with the name alone and sends only the fields touched", async () => {
    const backend = fakeBackend({ save_member: () => Promise.resolve("m-1") });
    const { onSaved } = open();
    expect(screen.getByRole("dialog", { name: "New member" })).toBeTruthy();
    expect(document.activeElement).toBe(within(dialog()).getByLabelText("Full name"));
    type("Full name", "Ada Lovelace");
    type("Phone", "0771234567");
    type("Phone", "");
    fireEvent.change(within(dialog()).getByLabelText("Gender"), { target: { value: "FEMALE" } });
    await save();
    expect(backend.calls("save_member").map(([, args]) => args)).toEqual([
      { input: { fullName: "Ada Lovelace", phone: "", gender: "FEMALE" } },
    ]);
    expect(backend.calls("set_member_photo")).toHaveLength(0);
    expect(onSaved).toHaveBeenCalledWith("m-1");
    expect(screen.getByText("Member added")).toBeTruthy();
  });

  test("a new member with a photo is saved first, then the photo goes to the new id", async () => {
    const order: string[] = [];
    const backend = fakeBackend({
      save_member: () => (order.push("save_member"), Promise.resolve("m-7")),
      set_member_photo: () => (order.push("set_member_photo"), Promise.resolve(null)),
    });
    const { onSaved } = open();
    await choosePhoto();
    expect(within(dialog()).getAllByRole("button", { name: "Change photo" })).toHaveLength(2);
    type("Full name", "Grace Hopper");
    await save();
    expect(order).toEqual(["save_member", "set_member_photo"]);
    expect(backend.calls("set_member_photo")[0][1]).toEqual({ id: "m-7", photo: PHOTO });
    expect(onSaved).toHaveBeenCalledWith("m-7");
  });

  test.each([
    ["untouched photo", () => Promise.resolve(), 0, undefined],
    ["removed photo", async () => fireEvent.click(within(dialog()).getByRole("button", { name: "Remove" })), 1, null],
  ])("an edit with the %s", async (_, act, photoCalls, sent) => {
    const backend = fakeBackend({ save_member: ({ input }) => Promise.resolve((input as { id: string }).id) });
    const { onSaved } = open({ initial: { id: "m-3", fullName: "Alan Turing", phone: "0711" }, initialPhoto: "data:image/jpeg;base64,OLD" });
    expect(screen.getByRole("dialog", { name: "Edit member" })).toBeTruthy();
    await act();
    type("Phone", "0722");
    await save();
    expect(backend.calls("save_member")[0][1]).toEqual({ input: { id: "m-3", fullName: "Alan Turing", phone: "0722" } });
    expect(backend.calls("set_member_photo")).toHaveLength(photoCalls);
    if (photoCalls) expect(backend.calls("set_member_photo")[0][1]).toEqual({ id: "m-3", photo: sent });
    expect(onSaved).toHaveBeenCalledWith("m-3");
    expect(screen.getByText("Member updated")).toBeTruthy();
  });

  test("a retry after only the photo failed updates the saved member and repeats the photo", async () => {
    let photoAnswer: () => Promise<unknown> = () => Promise.reject("Database error: database is locked");
    const backend = fakeBackend({
      save_member: ({ input }) => Promise.resolve((input as { id?: string }).id ?? "m-new"),
      set_member_photo: () => photoAnswer(),
    });
    const { onSaved } = open();
    await choosePhoto();
    type("Full name", "Katherine Johnson");
    await save();
    expect(within(dialog()).getByRole("alert").textContent).toBe("Database error: database is locked");
    expect(onSaved).not.toHaveBeenCalled();

    photoAnswer = () => Promise.resolve(null);
    await save();
    const inputs = backend.calls("save_member").map(([, args]) => (args as { input: MemberFormValues }).input);
    expect(inputs).toEqual([
      { fullName: "Katherine Johnson" },
      { id: "m-new", fullName: "Katherine Johnson" },
    ]);
    expect(backend.calls("set_member_photo").map(([, args]) => args)).toEqual([
      { id: "m-new", photo: PHOTO },
      { id: "m-new", photo: PHOTO },
    ]);
    expect(onSaved).toHaveBeenCalledTimes(1);
    expect(onSaved).toHaveBeenCalledWith("m-new");
    expect(screen.getByText("Member added")).toBeTruthy();
  });

  test("the back end's refusal shows unchanged in the dialog; the button reads Saving… meanwhile", async () => {
    let refuse!: (reason: string) => void;
    fakeBackend({ save_member: () => new Promise((_, fail) => (refuse = fail)) });
    const { onSaved } = open();
    type("Full name", "Ada Lovelace");
    await save();
    const button = screen.getByRole("button", { name: "Saving…" });
    expect(button.hasAttribute("disabled")).toBe(true);
    await act(async () => refuse("Mary Jackson already uses this phone number."));
    expect(within(dialog()).getByRole("alert").textContent).toBe("Mary Jackson already uses this phone number.");
    expect(screen.getByRole("button", { name: "Save member" }).hasAttribute("disabled")).toBe(false);
    expect(onSaved).not.toHaveBeenCalled();
  });

  test.each([
    ["Mary Jackson already uses this phone number.", "Phone"],
    ["Enter the member's full name.", "Full name"],
    ["Keep the e-mail address to 254 characters.", "Email"],
    ["Enter the join date as YYYY-MM-DD.", null],
  ])("a refusal %j stands beside the field it names, marked and focused (%s)", async (message, label) => {
    fakeBackend({ save_member: () => Promise.reject(message) });
    open();
    type("Full name", "Ada Lovelace");
    type("Phone", "0771234567");
    await save();
    const alert = within(dialog()).getByRole("alert");
    expect(alert.textContent).toBe(message);
    if (label === null) {
      expect(dialog().querySelector("[aria-invalid]")).toBeNull();
      return;
    }
    const field = within(dialog()).getByLabelText(label);
    expect(document.activeElement).toBe(field);
    expect(field.getAttribute("aria-invalid")).toBe("true");
    expect(field.getAttribute("aria-describedby")).toBe(alert.id);
    expect(alert.closest(".field")).toBe(field.closest(".field"));
  });

  test("Cancel closes without saving", async () => {
    const backend = fakeBackend({});
    const { onClose } = open();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onClose).toHaveBeenCalled();
    expect(backend.calls("save_member")).toHaveLength(0);
  });
});

describe("photo field", () => {
  test.each([
    ["its message", () => Promise.reject(new Error("Choose a JPEG, PNG or WebP photo.")), "Choose a JPEG, PNG or WebP photo."],
    ["a fallback when it has none", () => Promise.reject({}), "That photo could not be used."],
  ])("a failed preparation shows %s and keeps the photo", async (_, failure, text) => {
    open({ initial: { id: "m-3", fullName: "Alan Turing" }, initialPhoto: "data:image/jpeg;base64,OLD" });
    vi.mocked(preparePhoto).mockImplementation(failure);
    await choosePhoto(new File(["x"], "a.gif", { type: "image/gif" }));
    expect(within(dialog()).getByText(text)).toBeTruthy();
    expect(dialog().querySelector("img")!.getAttribute("src")).toBe("data:image/jpeg;base64,OLD");
  });

  test("while a file is prepared the buttons wait; the chooser is reset for the same file", async () => {
    let finish!: (url: string) => void;
    vi.mocked(preparePhoto).mockImplementation(() => new Promise((done) => (finish = done)));
    open();
    const chooser = dialog().querySelector<HTMLInputElement>('input[type="file"]')!;
    expect(chooser.accept).toBe("image/jpeg,image/png,image/webp");
    await choosePhoto();
    expect(within(dialog()).getByRole("button", { name: "Preparing…" }).hasAttribute("disabled")).toBe(true);
    expect(chooser.value).toBe("");
    await act(async () => finish(PHOTO));
    expect(dialog().querySelector("img")!.getAttribute("src")).toBe(PHOTO);
    expect(within(dialog()).getByRole("button", { name: "Remove" })).toBeTruthy();
  });
});
