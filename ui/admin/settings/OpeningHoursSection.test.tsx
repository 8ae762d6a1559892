import { cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { fakeBackend } from "../../shell/testBackend";
import { type OpeningDay, OpeningHoursSection, weekdayNames } from "./OpeningHoursSection";
import { renderSection, settle } from "./testRender";

vi.mock("../../kit/shell", async () => (await import("../../shell/shellMock")).shellMock());

// As the back end reports a fresh week: Sunday first.
const WEEK: OpeningDay[] = [
  { day: 0, open: "07:00", close: "12:00", closed: false },
  ...[1, 2, 3, 4, 5, 6].map((day) => ({ day, open: "06:00", close: "22:00", closed: false })),
];
const names = weekdayNames();

let backend: ReturnType<typeof fakeBackend>;
let saveAnswer: () => Promise<unknown>;
beforeEach(() => {
  saveAnswer = async () => null;
  backend = fakeBackend({ get_opening_hours: async () => WEEK.map((day) => ({ ...day })), save_opening_hours: () => saveAnswer() });
});
afterEach(cleanup);

const saveButton = () => screen.getByRole("button", { name: "Save opening hours" }) as HTMLButtonElement;
const sentDays = () => (backend.calls("save_opening_hours").at(-1)?.[1] as { days: OpeningDay[] }).days;
const rowOf = (day: number) => screen.getByText(names[day], { selector: "strong" }).closest(".hours-row") as HTMLElement;

describe("opening hours", () => {
  test("draws Monday first and Sunday last, with both times on each row", async () => {
    renderSection("OWNER", <OpeningHoursSection />);
    await settle();
    const drawn = [...document.querySelectorAll(".hours-day")].map((cell) => cell.textContent);
    expect(drawn).toEqual([1, 2, 3, 4, 5, 6, 0].map((day) => names[day]));
    expect(screen.getByRole("button", { name: `${names[0]} opens: 07:00` })).toBeTruthy();
    expect(screen.getByRole("button", { name: `${names[0]} closes: 12:00` })).toBeTruthy();
  });

  test("a closed Sunday is saved closed with its times, in the order the week was loaded", async () => {
    renderSection("OWNER", <OpeningHoursSection />);
    await settle();
    fireEvent.click(screen.getByRole("checkbox", { name: `${names[0]} open` }));
    expect((screen.getByRole("button", { name: `${names[0]} opens: 07:00` }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(saveButton());
    await settle();
    expect(sentDays()).toEqual([{ ...WEEK[0], closed: true }, ...WEEK.slice(1)]);
    expect(screen.getByText("Opening hours saved.")).toBeTruthy();
    expect(backend.calls("get_opening_hours")).toHaveLength(1);
  });

  test("Copy to all days from a closed row closes the whole week", async () => {
    renderSection("OWNER", <OpeningHoursSection />);
    await settle();
    fireEvent.click(screen.getByRole("checkbox", { name: `${names[0]} open` }));
    fireEvent.click(rowOf(0).querySelector("button:last-child")!);
    fireEvent.click(saveButton());
    await settle();
    expect(sentDays()).toEqual(WEEK.map((day) => ({ ...day, open: "07:00", close: "12:00", closed: true })));
  });

  test("a refused week shows the back end's text and keeps the edits", async () => {
    saveAnswer = () => Promise.reject("Closing time must be after opening time.");
    renderSection("MANAGER", <OpeningHoursSection />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: `${names[1]} opens: 06:00` }));
    fireEvent.click(screen.getByRole("option", { name: "22" }));
    fireEvent.click(saveButton());
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Closing time must be after opening time.");
    expect(screen.getByRole("button", { name: `${names[1]} opens: 22:00` })).toBeTruthy();
  });

  test("a failed load shows its text over an empty list and nothing can be saved", async () => {
    backend = fakeBackend({ get_opening_hours: () => Promise.reject("Please sign in again.") });
    renderSection("OWNER", <OpeningHoursSection />);
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Please sign in again.");
    expect(document.querySelectorAll(".hours-row")).toHaveLength(0);
    expect(saveButton().disabled).toBe(true);
  });
});
