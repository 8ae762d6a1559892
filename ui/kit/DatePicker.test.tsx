import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { daysFromTodayText, todayText } from "./dates";
import { DatePicker } from "./DatePicker";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2024, 2, 17, 10, 0));
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function Controlled(props: Partial<Parameters<typeof DatePicker>[0]> & { start?: string; onPick?: (v: string) => void }) {
  const { start = "", onPick, ...rest } = props;
  const [value, setValue] = useState(start);
  return (
    <DatePicker
      label="Date"
      {...rest}
      value={value}
      onChange={(next) => {
        setValue(next);
        onPick?.(next);
      }}
    />
  );
}

const popover = () => screen.getByRole("dialog", { name: "Choose date" });
const days = () => [...popover().querySelectorAll<HTMLButtonElement>("[data-date]")];
const day = (date: string) => popover().querySelector<HTMLButtonElement>(`[data-date="${date}"]`)!;
const focused = () => (document.activeElement as HTMLElement).dataset.date;
const open = (name: RegExp | string = /^Date: /) => fireEvent.click(screen.getByRole("button", { name }));

describe("date picker grid", () => {
  test.each([
    ["a month starting on Friday", "2024-03-10", "2024-02-25", "2024-04-06"],
    ["a month starting on Sunday", "2024-09-20", "2024-09-01", "2024-10-12"],
    ["February of a leap year", "2024-02-29", "2024-01-28", "2024-03-09"],
  ])("%s shows 42 days from the Sunday on or before the first", (_, value, first, last) => {
    render(<Controlled start={value} />);
    open();
    const cells = days();
    expect(cells).toHaveLength(42);
    expect(cells[0].dataset.date).toBe(first);
    expect(new Date(`${first}T12:00`).getDay()).toBe(0);
    expect(cells[41].dataset.date).toBe(last);
    expect(focused()).toBe(value);
    expect(day(value).getAttribute("aria-pressed")).toBe("true");
  });

  test.each([
    ["ArrowLeft", "2024-03-10", "2024-03-09"],
    ["ArrowRight", "2024-03-31", "2024-04-01"],
    ["ArrowUp", "2024-03-03", "2024-02-25"],
    ["ArrowDown", "2024-03-10", "2024-03-17"],
    ["PageUp", "2024-03-31", "2024-02-29"],
    ["PageDown", "2024-01-31", "2024-02-29"],
    ["PageDown", "2024-12-15", "2025-01-15"],
  ])("%s from %s moves the focus to %s", (key, from, to) => {
    render(<Controlled start={from} />);
    open();
    fireEvent.keyDown(document.activeElement!, { key });
    expect(focused()).toBe(to);
    expect(days()).toHaveLength(42);
  });

  test("an empty value opens on the given month, else on today's", () => {
    render(
      <>
        <Controlled label="Birth" openTo="1999-06-15" />
        <Controlled label="Joined" />
      </>,
    );
    open(/^Birth: not set/);
    expect(focused()).toBe("1999-06-15");
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    open(/^Joined: not set/);
    expect(focused()).toBe("2024-03-17");
    expect(day("2024-03-17").className).toContain("today");
  });

  test("choosing a day sets it and closes; Clear empties a clearable picker", () => {
    const onPick = vi.fn();
    render(<Controlled start="2024-03-10" clearable onPick={onPick} />);
    open();
    fireEvent.click(day("2024-03-12"));
    expect(onPick).toHaveBeenLastCalledWith("2024-03-12");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("button", { name: /^Date: / }).getAttribute("aria-label")).not.toContain("not set");
    open();
    fireEvent.click(within(popover()).getByRole("button", { name: "Clear" }));
    expect(onPick).toHaveBeenLastCalledWith("");
    expect(screen.getByRole("button", { name: "Date: not set" })).toBeTruthy();
  });

  test("the month and year selects keep the day, reduced to the month's end", () => {
    render(<Controlled start="2024-01-31" />);
    open();
    fireEvent.change(within(popover()).getByRole("combobox", { name: "Month" }), { target: { value: "1" } });
    expect(day("2024-02-29").tabIndex).toBe(0);
    fireEvent.change(within(popover()).getByRole("combobox", { name: "Year" }), { target: { value: "2023" } });
    expect(day("2023-02-28").tabIndex).toBe(0);
    fireEvent.click(within(popover()).getByRole("button", { name: "Next month" }));
    expect(day("2023-03-01").tabIndex).toBe(0);
  });
});

describe("date picker limits", () => {
  const birth = () => ({ min: daysFromTodayText(-36500), max: todayText(), openTo: daysFromTodayText(-9125) });

  test("a date of birth offers no day after today and none more than 36,500 days back", () => {
    const { min, max, openTo } = birth();
    render(<Controlled label="Date of birth" min={min} max={max} openTo={openTo} clearable placeholder="Not set" />);
    expect(screen.getByText("Not set").className).toBe("picker-placeholder");
    open(/^Date of birth/);
    expect(focused()).toBe(openTo);
    const years = within(popover())
      .getByRole("combobox", { name: "Year" })
      .querySelectorAll("option");
    expect(years[0].textContent).toBe("2024");
    expect(years[years.length - 1].textContent).toBe(min.slice(0, 4));

    fireEvent.click(within(popover()).getByRole("button", { name: "Today" }));
    open(/^Date of birth/);
    expect(day("2024-03-17").disabled).toBe(false);
    expect(day("2024-03-18").disabled).toBe(true);
    fireEvent.keyDown(document.activeElement!, { key: "ArrowRight" });
    expect(focused()).toBe("2024-03-17");
  });

  test("the earliest day is offered and the one before it is not", () => {
    const { min, max } = birth();
    render(<Controlled start={min} min={min} max={max} />);
    open();
    expect(day(min).disabled).toBe(false);
    const before = days().find((cell) => cell.dataset.date! < min);
    if (before) expect(before.disabled).toBe(true);
    fireEvent.keyDown(document.activeElement!, { key: "PageUp" });
    expect(focused()).toBe(min);
  });

  test("Today is disabled when today is out of range", () => {
    render(<Controlled start="2020-05-05" max="2020-12-31" />);
    open();
    expect(within(popover()).getByRole("button", { name: "Today" }).hasAttribute("disabled")).toBe(true);
    expect(within(popover()).queryByRole("button", { name: "Clear" })).toBeNull();
  });

  test("a pointer press outside closes it", async () => {
    render(<Controlled start="2024-03-10" />);
    open();
    await act(async () => {
      fireEvent.pointerDown(document.body);
    });
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("date picker keyboard", () => {
  test("Tab cycles inside the open calendar; Escape closes it and the keyboard is back on its button", () => {
    render(<Controlled start="2024-03-10" />);
    open();
    const calendar = popover();
    const stops = [...calendar.querySelectorAll<HTMLElement>("button:not([disabled]), select")].filter((el) => el.tabIndex >= 0);
    stops[stops.length - 1].focus();
    fireEvent.keyDown(document.activeElement!, { key: "Tab" });
    expect(document.activeElement).toBe(stops[0]);
    fireEvent.keyDown(document.activeElement!, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(stops[stops.length - 1]);

    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: /^Date: / }));
  });

  test("a pointer press elsewhere leaves the focus where it went", async () => {
    render(
      <>
        <Controlled start="2024-03-10" />
        <input aria-label="Other" />
      </>,
    );
    open();
    const other = screen.getByRole("textbox", { name: "Other" });
    await act(async () => {
      fireEvent.pointerDown(other);
      other.focus();
    });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(other);
  });
});
