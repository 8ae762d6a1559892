import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import type { Role } from "../../kit";
import { fakeBackend } from "../../shell/testBackend";
import { renderAs, settle } from "../testRender";
import { PackagesPage } from "./PackagesPage";
import type { PackageRow } from "./types";

vi.mock("../../kit/shell", async () => (await import("../../shell/shellMock")).shellMock());

afterEach(cleanup);

function pkg(overrides: Partial<PackageRow> = {}): PackageRow {
  return {
    id: "p-1",
    name: "Monthly",
    description: null,
    price: 5000,
    currency: "LKR",
    durationValue: 1,
    durationUnit: "MONTHS",
    isActive: true,
    activeMembers: 3,
    ...overrides,
  };
}

const offered = [pkg(), pkg({ id: "p-2", name: "Ten days", description: "Short visit", durationValue: 10, durationUnit: "DAYS", price: 2000 })];
const retired = pkg({ id: "p-3", name: "Old yearly", durationValue: 12, isActive: false, activeMembers: 2 });

async function showPackages(role: Role = "OWNER", save: (args: Record<string, unknown>) => Promise<unknown> = () => Promise.resolve("p-9")) {
  const backend = fakeBackend({
    list_packages: (args) => Promise.resolve(args.includeInactive ? [...offered, retired] : offered),
    save_package: save,
  });
  renderAs(role, <PackagesPage />);
  await settle();
  return backend;
}

const rowCells = () =>
  screen
    .getAllByRole("row")
    .slice(1)
    .map((row) => within(row).getAllByRole("cell").map((cell) => cell.textContent));

describe("packages list", () => {
  test("columns, length words and status badges; Show retired lists retired ones after the offered", async () => {
    const backend = await showPackages();
    expect(screen.getAllByRole("columnheader").map((h) => h.textContent)).toEqual([
      "Package", "Length", "Price", "Active members", "Status", "Actions",
    ]);
    expect(rowCells().map((cells) => cells.slice(0, 2).concat(cells.slice(3, 5)))).toEqual([
      ["Monthly", "1 month", "3", "offered"],
      ["Ten daysShort visit", "10 days", "3", "offered"],
    ]);
    expect(backend.calls("list_packages").map(([, args]) => args)).toEqual([{ includeInactive: false }]);

    fireEvent.click(screen.getByRole("checkbox", { name: "Show retired" }));
    await settle();
    expect(backend.calls("list_packages").at(-1)?.[1]).toEqual({ includeInactive: true });
    const names = rowCells().map((cells) => [cells[0], cells[4]]);
    expect(names).toEqual([["Monthly", "offered"], ["Ten daysShort visit", "offered"], ["Old yearly", "retired"]]);
    expect(within(screen.getAllByRole("row")[3]).getByText("retired").className).toContain("tone-neutral");
    expect(within(screen.getAllByRole("row")[1]).getByText("offered").className).toContain("tone-success");
  });

  test.each([
    [1, "DAYS", "1 day"],
    [2, "DAYS", "2 days"],
    [1, "MONTHS", "1 month"],
    [12, "MONTHS", "12 months"],
    [0, "DAYS", "0 days"],
  ])("length %i %s reads %s", async (value, unit, text) => {
    fakeBackend({ list_packages: () => Promise.resolve([pkg({ durationValue: value, durationUnit: unit })]) });
    renderAs("OWNER", <PackagesPage />);
    await settle();
    expect(rowCells()[0][1]).toBe(text);
  });

  test("an empty list shows the empty state; a failed load its text", async () => {
    fakeBackend({ list_packages: () => Promise.resolve([]) });
    renderAs("OWNER", <PackagesPage />);
    await settle();
    expect(screen.getByText("No packages yet.")).toBeTruthy();
    cleanup();
    fakeBackend({ list_packages: () => Promise.reject("Please sign in again.") });
    renderAs("OWNER", <PackagesPage />);
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Please sign in again.");
  });

  test.each([
    ["OWNER", true],
    ["MANAGER", true],
    ["FRONT_DESK", false],
    ["TRAINER", false],
  ] as [Role, boolean][])("%s sees the managing buttons: %s", async (role, shown) => {
    await showPackages(role);
    expect(screen.queryByRole("button", { name: "+ New package" }) !== null).toBe(shown);
    expect(screen.queryAllByRole("button", { name: "Edit" })).toHaveLength(shown ? 2 : 0);
    expect(screen.getByRole("checkbox", { name: "Show retired" })).toBeTruthy();
  });
});

describe("package dialog", () => {
  test("a new package starts at 0 for 1 month and is sent without id or isActive", async () => {
    const backend = await showPackages();
    fireEvent.click(screen.getByRole("button", { name: "+ New package" }));
    const dialog = within(screen.getByRole("dialog", { name: "New package" }));
    expect(document.activeElement).toBe(dialog.getByRole("textbox", { name: "Name" }));
    expect((dialog.getByRole("spinbutton", { name: "Price" }) as HTMLInputElement).value).toBe("0");
    expect((dialog.getByRole("spinbutton", { name: "Length" }) as HTMLInputElement).value).toBe("1");
    expect((dialog.getByRole("combobox", { name: "Unit" }) as HTMLSelectElement).value).toBe("MONTHS");
    expect(dialog.queryByRole("checkbox", { name: "Offered for sale" })).toBeNull();

    fireEvent.change(dialog.getByRole("textbox", { name: "Name" }), { target: { value: "Quarterly" } });
    fireEvent.change(dialog.getByRole("spinbutton", { name: "Price" }), { target: { value: "12500.5" } });
    fireEvent.change(dialog.getByRole("spinbutton", { name: "Length" }), { target: { value: "3" } });
    fireEvent.click(dialog.getByRole("button", { name: "Save" }));
    await settle();

    expect(backend.calls("save_package").map(([, args]) => args)).toEqual([
      { input: { name: "Quarterly", description: "", price: 12500.5, durationValue: 3, durationUnit: "MONTHS" } },
    ]);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("Package saved")).toBeTruthy();
    expect(backend.calls("list_packages")).toHaveLength(2);
  });

  test("editing sends the id and the offered flag; a retired package can be offered again", async () => {
    const backend = await showPackages();
    fireEvent.click(screen.getByRole("checkbox", { name: "Show retired" }));
    await settle();
    fireEvent.click(within(screen.getAllByRole("row")[3]).getByRole("button", { name: "Edit" }));
    const dialog = within(screen.getByRole("dialog", { name: "Edit package" }));
    expect((dialog.getByRole("textbox", { name: "Description (optional)" }) as HTMLInputElement).value).toBe("");
    const offeredBox = dialog.getByRole("checkbox", { name: "Offered for sale" }) as HTMLInputElement;
    expect(offeredBox.checked).toBe(false);
    fireEvent.click(offeredBox);
    fireEvent.click(dialog.getByRole("button", { name: "Save" }));
    await settle();
    expect(backend.calls("save_package").at(-1)?.[1]).toEqual({
      input: { id: "p-3", name: "Old yearly", description: "", price: 5000, durationValue: 12, durationUnit: "MONTHS", isActive: true },
    });
  });

  test("a refused save keeps the dialog open with the back end's text", async () => {
    const backend = await showPackages("MANAGER", () => Promise.reject("Enter a valid duration."));
    fireEvent.click(within(screen.getAllByRole("row")[1]).getByRole("button", { name: "Edit" }));
    const dialog = within(screen.getByRole("dialog", { name: "Edit package" }));
    fireEvent.click(dialog.getByRole("checkbox", { name: "Offered for sale" }));
    fireEvent.click(dialog.getByRole("button", { name: "Save" }));
    await settle();
    expect(dialog.getByRole("alert").textContent).toBe("Enter a valid duration.");
    expect(screen.getByRole("dialog", { name: "Edit package" })).toBeTruthy();
    expect((backend.calls("save_package")[0][1] as { input: { isActive: boolean } }).input.isActive).toBe(false);
    expect(screen.queryByText("Package saved")).toBeNull();
    await act(async () => fireEvent.click(dialog.getByRole("button", { name: "Cancel" })));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(backend.calls("list_packages")).toHaveLength(1);
  });
});
