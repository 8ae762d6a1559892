import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import type { Role } from "../../kit/types";
import { fakeBackend } from "../../shell/testBackend";
import { emailBreakParts } from "./EmailText";
import { StaffPage } from "./StaffPage";
import { renderAs, settle, staffRow } from "./testRender";
import type { StaffUserRow } from "./types";

vi.mock("../../kit/shell", async () => (await import("../../shell/shellMock")).shellMock());

afterEach(cleanup);

const me = staffRow({ id: "u-1", fullName: "Olu Owner", role: "OWNER", email: "olu@gym.example" });

async function showStaff(rows: StaffUserRow[], role: Role = "OWNER", extra: Parameters<typeof fakeBackend>[0] = {}) {
  const backend = fakeBackend({ list_users: async () => rows, ...extra });
  renderAs(role, <StaffPage />);
  await settle();
  return backend;
}

const row = (name: string) => screen.getByRole("row", { name: new RegExp(`^${name}`) });
const cells = (name: string) =>
  within(row(name))
    .getAllByRole("cell")
    .map((cell) => cell.textContent);

describe("staff list", () => {
  test("the header, the columns and each cell's text in the order received", async () => {
    const rows = [
      { ...me, lastLoginAt: "2026-03-02T07:15:00Z" },
      staffRow({ id: "u-3", fullName: "Fred Desk", role: "FRONT_DESK", email: null, deviceUserId: "12", fingerprintStatus: "FAILED" }),
      staffRow({ status: "SUSPENDED", deviceUserId: "7", fingerprintStatus: "ENROLLED" }),
    ];
    await showStaff(rows);
    expect(screen.getByRole("heading", { name: "Staff" })).toBeTruthy();
    expect(
      screen.getByText(
        "Staff sign in on this PC with their email and password. Link their fingerprint so check-ins and check-outs feed payroll.",
      ),
    ).toBeTruthy();
    expect(screen.getAllByRole("columnheader").map((th) => th.textContent)).toEqual([
      "Name",
      "Email",
      "Role",
      "Fingerprint",
      "Status",
      "Last sign-in",
      "",
    ]);
    const names = screen.getAllByRole("row").slice(1).map((tr) => within(tr).getAllByRole("cell")[0].textContent);
    expect(names).toEqual(["Olu Owner (you)", "Fred Desk", "Tara Trainer"]);
    expect(cells("Olu Owner").slice(1, 5)).toEqual(["olu@gym.example", "Owner", "—", "active"]);
    expect(cells("Olu Owner")[5]).not.toBe("—");
    expect(cells("Fred Desk").slice(1, 6)).toEqual(["Email needed", "Front desk", "#12", "active", "—"]);
    expect(cells("Tara Trainer").slice(2, 5)).toEqual(["Trainer", "#7", "suspended"]);

    const badge = (name: string, text: string) => within(row(name)).getByText(text).className;
    expect(badge("Fred Desk", "#12")).toContain("tone-danger");
    expect(badge("Tara Trainer", "#7")).toContain("tone-success");
    expect(badge("Tara Trainer", "suspended")).toContain("tone-danger");
    expect(badge("Olu Owner", "active")).toContain("tone-success");
  });

  test.each([
    ["FAILED", "tone-danger"],
    ["PENDING", "tone-warning"],
    ["LINKED", "tone-success"],
  ])("a fingerprint link %s shows its number in %s", async (status, tone) => {
    await showStaff([staffRow({ deviceUserId: "25", fingerprintStatus: status })]);
    expect(within(row("Tara Trainer")).getByText("#25").className).toContain(tone);
  });

  // signed-in role, the row, whether "Manage" shows
  test.each([
    ["OWNER", { id: "u-1", role: "OWNER" }, false],
    ["OWNER", { role: "OWNER" }, false],
    ["OWNER", { role: "MANAGER" }, true],
    ["OWNER", { role: "TRAINER" }, true],
    ["MANAGER", { id: "u-1", role: "MANAGER" }, false],
    ["MANAGER", { role: "MANAGER" }, false],
    ["MANAGER", { role: "OWNER" }, false],
    ["MANAGER", { role: "FRONT_DESK" }, true],
  ] as [Role, Partial<StaffUserRow>, boolean][])("%s looking at %o: Manage shown %s, Fingerprint always", async (role, fields, shown) => {
    await showStaff([staffRow(fields)], role);
    const actions = within(screen.getAllByRole("row")[1]);
    expect(actions.getByRole("button", { name: "Fingerprint" })).toBeTruthy();
    expect(actions.queryByRole("button", { name: "Manage" }) !== null).toBe(shown);
  });

  test("a refused list shows the back end's text above the table", async () => {
    await showStaff([], "FRONT_DESK", {
      list_users: () => Promise.reject("You do not have permission to do this."),
    });
    expect(screen.getByRole("alert").textContent).toBe("You do not have permission to do this.");
    expect(screen.getAllByRole("row")).toHaveLength(1);
  });

  test("Fingerprint opens the fingerprint dialog for that staff member; closing it loads the list again", async () => {
    const backend = await showStaff([me, staffRow({ deviceUserId: "31", fingerprintStatus: "ENROLLED" })], "OWNER", {
      link_staff_device_user: async () => 0,
    });
    fireEvent.click(within(row("Tara Trainer")).getByRole("button", { name: "Fingerprint" }));
    await settle();
    const dialog = within(screen.getByRole("dialog", { name: "Fingerprint · Tara Trainer" }));
    expect(dialog.getByText(/Currently linked to machine user/).textContent).toBe("Currently linked to machine user 31 (enrolled).");
    fireEvent.change(dialog.getByRole("textbox", { name: "Machine user number" }), { target: { value: "44" } });
    fireEvent.click(dialog.getByRole("button", { name: "Link" }));
    await settle();
    expect(backend.calls("link_staff_device_user")[0][1]).toEqual({ userId: "u-2", deviceUserId: "44" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(backend.calls("list_users")).toHaveLength(2);
  });

  test("a dialog's success closes it and reloads; Cancel only closes", async () => {
    const backend = await showStaff([me, staffRow()], "OWNER", { update_user: async () => null });
    fireEvent.click(screen.getByRole("button", { name: "+ Add staff member" }));
    expect(screen.getByRole("dialog", { name: "Add staff member" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(backend.calls("list_users")).toHaveLength(1);

    fireEvent.click(within(row("Tara Trainer")).getByRole("button", { name: "Manage" }));
    fireEvent.click(within(screen.getByRole("dialog", { name: "Tara Trainer" })).getByRole("button", { name: "Save" }));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("Staff member updated")).toBeTruthy();
    expect(backend.calls("list_users")).toHaveLength(2);
  });

  test("a staff member added takes the keyboard to the new row once the list shows it", async () => {
    let rows = [me, staffRow()];
    const backend = await showStaff([], "OWNER", {
      list_users: async () => rows,
      create_user: async () => {
        rows = [...rows, staffRow({ id: "u-9", fullName: "Dev Desk", role: "FRONT_DESK" })];
        return "u-9";
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "+ Add staff member" }));
    const dialog = within(screen.getByRole("dialog", { name: "Add staff member" }));
    fireEvent.change(dialog.getByLabelText("Full name"), { target: { value: "Dev Desk" } });
    fireEvent.change(dialog.getByLabelText("Email address"), { target: { value: "dev@gym.example" } });
    fireEvent.change(dialog.getByLabelText("Password"), { target: { value: "secret1" } });
    fireEvent.click(dialog.getByRole("button", { name: "Add" }));
    await settle();
    expect(backend.calls("create_user")).toHaveLength(1);
    expect(document.activeElement).toBe(within(row("Dev Desk")).getByRole("button", { name: "Manage" }));
  });
});

describe("e-mail addresses in the list", () => {
  test.each([
    ["olu@gym.example", ["olu@", "gym", ".example"]],
    ["first.last@mail.gym.lk", ["first", ".last@", "mail", ".gym", ".lk"]],
    ["plain", ["plain"]],
    [".lead@x", [".lead@", "x"]],
  ])("%s breaks only between %j", (email, parts) => {
    expect(emailBreakParts(email)).toEqual(parts);
  });

  test("the address reads whole, with break points only after the @ and before the dots", async () => {
    await showStaff([me, staffRow({ id: "u-2", fullName: "Tara Trainer", role: "TRAINER", email: "tara.t@gym.example" })]);
    const email = within(row("Tara Trainer")).getByTitle("tara.t@gym.example");
    expect(email.textContent).toBe("tara.t@gym.example");
    expect(email.innerHTML).toBe("tara<wbr>.t@<wbr>gym<wbr>.example");
  });
});
