import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import type { Role } from "../../kit/types";
import { fakeBackend } from "../../shell/testBackend";
import { AddStaffDialog } from "./AddStaffDialog";
import { ManageStaffDialog } from "./ManageStaffDialog";
import { renderAs, settle, staffRow } from "./testRender";
import type { StaffUserRow } from "./types";

vi.mock("../../kit/shell", async () => (await import("../../shell/shellMock")).shellMock());

afterEach(cleanup);

const dialog = () => within(screen.getByRole("dialog"));
const type = (label: string, value: string) =>
  fireEvent.change(dialog().getByLabelText(new RegExp(`^${label}`)), { target: { value } });
const click = async (name: string) => {
  fireEvent.click(dialog().getByRole("button", { name }));
  await settle();
};
const sent = (backend: ReturnType<typeof fakeBackend>, command: string) => backend.calls(command).map(([, args]) => args);

function openAdd(role: Role = "OWNER", answer: () => Promise<unknown> = async () => "new-id") {
  const backend = fakeBackend({ create_user: answer });
  const onAdded = vi.fn();
  renderAs(role, <AddStaffDialog onClose={vi.fn()} onAdded={onAdded} />);
  return { backend, onAdded };
}

function openManage(row: StaffUserRow, answer: () => Promise<unknown> = async () => null, role: Role = "OWNER") {
  const backend = fakeBackend({ update_user: answer });
  const onUpdated = vi.fn();
  renderAs(role, <ManageStaffDialog row={row} onClose={vi.fn()} onUpdated={onUpdated} />);
  return { backend, onUpdated };
}

const options = () =>
  dialog()
    .getAllByRole("option")
    .map((option) => option.textContent);

describe("role chooser", () => {
  test.each([
    ["OWNER", ["Manager", "Front desk", "Trainer"]],
    ["MANAGER", ["Front desk", "Trainer"]],
  ] as [Role, string[]][])("%s is offered %j", (role, labels) => {
    openAdd(role);
    expect(options()).toEqual(labels);
  });

  test("the hint follows the chosen role", () => {
    openAdd();
    const select = dialog().getByRole("combobox", { name: /^Role/ });
    expect(select.closest(".field")!.textContent).toContain("Members, check-ins, fingerprints and taking payments.");
    fireEvent.change(select, { target: { value: "MANAGER" } });
    expect(select.closest(".field")!.textContent).toContain("Members, payments, packages, staff (except managers), settings.");
    fireEvent.change(select, { target: { value: "TRAINER" } });
    expect(select.closest(".field")!.textContent).toContain("View members, packages and attendance.");
  });
});

describe("add staff member", () => {
  test("the name has the focus; the e-mail is lower-cased as typed; an untouched phone is not sent", async () => {
    const { backend, onAdded } = openAdd();
    expect(screen.getByRole("dialog", { name: "Add staff member" })).toBeTruthy();
    expect(document.activeElement).toBe(dialog().getByLabelText("Full name"));
    type("Full name", "Tara Trainer");
    type("Email address", "Tara.T@Gym.Example");
    expect((dialog().getByLabelText("Email address") as HTMLInputElement).value).toBe("tara.t@gym.example");
    type("Password", "secret1");
    fireEvent.change(dialog().getByRole("combobox"), { target: { value: "TRAINER" } });
    await click("Add");
    expect(sent(backend, "create_user")).toEqual([
      { input: { fullName: "Tara Trainer", email: "tara.t@gym.example", role: "TRAINER", password: "secret1" } },
    ]);
    expect(onAdded).toHaveBeenCalledTimes(1);
    expect(screen.getByText("Staff member added")).toBeTruthy();
  });

  test("a touched phone is sent, even emptied again; the role starts at front desk", async () => {
    const { backend } = openAdd();
    type("Full name", "Fred Desk");
    type("Email address", "fred@gym.example");
    type("Phone", "0771");
    type("Phone", "");
    type("Password", "secret1");
    await click("Add");
    expect(sent(backend, "create_user")).toEqual([
      { input: { fullName: "Fred Desk", email: "fred@gym.example", role: "FRONT_DESK", password: "secret1", phone: "" } },
    ]);
  });

  test("a refusal shows the back end's text in the dialog, which stays open", async () => {
    const { onAdded } = openAdd("OWNER", () => Promise.reject("Use a password of at least 6 characters."));
    type("Full name", "Fred Desk");
    type("Email address", "fred@gym.example");
    type("Password", "12345");
    await click("Add");
    expect(dialog().getByRole("alert").textContent).toBe("Use a password of at least 6 characters.");
    expect(onAdded).not.toHaveBeenCalled();
  });

  test.each([
    ["This email already belongs to a staff account.", "Email address"],
    ["Enter a valid sign-in email address.", "Email address"],
    ["Enter the staff member's name.", "Full name"],
    ["Keep the phone number to 32 characters.", "Phone"],
    ["Use a password of at least 6 characters.", "Password"],
    ["Could not secure the password.", null],
  ])("a refusal %j stands beside the field it names, marked and focused (%s)", async (message, label) => {
    openAdd("OWNER", () => Promise.reject(message));
    type("Full name", "Fred Desk");
    type("Email address", "fred@gym.example");
    type("Password", "secret12");
    // Sent from the last field, as by Enter there.
    dialog().getByLabelText(/^Password/).focus();
    await click("Add");
    const alert = dialog().getByRole("alert");
    expect(alert.textContent).toBe(message);
    if (label === null) {
      expect(screen.getByRole("dialog").querySelector("[aria-invalid]")).toBeNull();
      return;
    }
    const field = dialog().getByLabelText(new RegExp(`^${label}`));
    expect(document.activeElement).toBe(field);
    expect(field.getAttribute("aria-invalid")).toBe("true");
    expect(alert.closest(".field")).toBe(field.closest(".field"));
  });
});

describe("manage staff member", () => {
  test.each([
    ["an account with an e-mail", staffRow(), { id: "u-2" }],
    ["an account without one", staffRow({ email: null }), { id: "u-2", email: "" }],
  ])("saving %s unchanged sends only what the back end needs", async (_, row, input) => {
    const { backend, onUpdated } = openManage(row);
    expect(screen.getByRole("dialog", { name: "Tara Trainer" })).toBeTruthy();
    await click("Save");
    expect(sent(backend, "update_user")).toEqual([{ input }]);
    expect(onUpdated).toHaveBeenCalledTimes(1);
  });

  test("changed fields are sent; the e-mail goes as typed", async () => {
    const { backend } = openManage(staffRow({ role: "FRONT_DESK" }));
    fireEvent.change(dialog().getByRole("combobox"), { target: { value: "TRAINER" } });
    type("New password", "new-secret");
    type("Sign-in email", "Tara@New.Example");
    expect((dialog().getByLabelText("Sign-in email") as HTMLInputElement).value).toBe("Tara@New.Example");
    await click("Save");
    expect(sent(backend, "update_user")).toEqual([
      { input: { id: "u-2", role: "TRAINER", newPassword: "new-secret", email: "Tara@New.Example" } },
    ]);
  });

  test("choosing the old role again sends no role", async () => {
    const { backend } = openManage(staffRow());
    const select = dialog().getByRole("combobox");
    fireEvent.change(select, { target: { value: "FRONT_DESK" } });
    fireEvent.change(select, { target: { value: "TRAINER" } });
    await click("Save");
    expect(sent(backend, "update_user")).toEqual([{ input: { id: "u-2" } }]);
  });

  test.each([
    ["ACTIVE", "Suspend access", "SUSPENDED"],
    ["SUSPENDED", "Reactivate", "ACTIVE"],
  ])("an account %s offers %s, which sends pending changes with the status %s", async (status, button, next) => {
    const { backend, onUpdated } = openManage(staffRow({ status }));
    expect(dialog().getAllByRole("button").map((b) => b.textContent)).toEqual(["", button, "Cancel", "Save"]);
    fireEvent.change(dialog().getByRole("combobox"), { target: { value: "FRONT_DESK" } });
    await click(button);
    expect(sent(backend, "update_user")).toEqual([{ input: { id: "u-2", role: "FRONT_DESK", status: next } }]);
    expect(onUpdated).toHaveBeenCalledTimes(1);
    expect(screen.getByText("Staff member updated")).toBeTruthy();
  });

  test("a refusal shows the back end's text and keeps the dialog", async () => {
    const { onUpdated } = openManage(staffRow({ email: null }), () => Promise.reject("Enter a valid sign-in email address."));
    await click("Save");
    expect(dialog().getByRole("alert").textContent).toBe("Enter a valid sign-in email address.");
    expect(onUpdated).not.toHaveBeenCalled();
  });
});
