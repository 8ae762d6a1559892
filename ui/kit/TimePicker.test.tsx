import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { TimePicker } from "./TimePicker";
import { eventually } from "../testing/hangGuard";

afterEach(cleanup);

function Controlled({ start, onPick }: { start: string; onPick: (value: string) => void }) {
  const [value, setValue] = useState(start);
  return (
    <TimePicker
      label="Opens"
      value={value}
      onChange={(next) => {
        setValue(next);
        onPick(next);
      }}
    />
  );
}

const popover = () => screen.queryByRole("dialog", { name: "Choose time" });
const option = (list: string, entry: string) =>
  within(within(popover()!).getByRole("listbox", { name: list })).getByRole("option", { name: entry });

describe("time picker", () => {
  test("hour 07 on 18:30 gives 07:30 and stays open; a minute then closes it", () => {
    const onPick = vi.fn();
    render(<Controlled start="18:30" onPick={onPick} />);
    fireEvent.click(screen.getByRole("button", { name: "Opens: 18:30" }));
    expect(option("Hour", "18").getAttribute("aria-selected")).toBe("true");
    expect(option("Minute", "30").getAttribute("aria-selected")).toBe("true");

    fireEvent.click(option("Hour", "07"));
    expect(onPick).toHaveBeenLastCalledWith("07:30");
    expect(popover()).not.toBeNull();
    expect(screen.getByRole("button", { name: "Opens: 07:30" })).toBeTruthy();

    fireEvent.click(option("Minute", "45"));
    expect(onPick).toHaveBeenLastCalledWith("07:45");
    expect(popover()).toBeNull();
  });

  test("lists 24 hours and minutes in steps of five; missing parts count as 00", () => {
    const onPick = vi.fn();
    render(<Controlled start="" onPick={onPick} />);
    fireEvent.click(screen.getByRole("button", { name: /^Opens:/ }));
    const hours = within(within(popover()!).getByRole("listbox", { name: "Hour" })).getAllByRole("option");
    const minutes = within(within(popover()!).getByRole("listbox", { name: "Minute" })).getAllByRole("option");
    expect(hours.map((h) => h.textContent)).toEqual(Array.from({ length: 24 }, (_, i) => String(i).padStart(2, "0")));
    expect(minutes.map((m) => m.textContent)).toEqual(["00", "05", "10", "15", "20", "25", "30", "35", "40", "45", "50", "55"]);
    expect(option("Hour", "00").getAttribute("aria-selected")).toBe("true");
    fireEvent.click(option("Minute", "15"));
    expect(onPick).toHaveBeenLastCalledWith("00:15");
  });

  test("a disabled picker does not open; Escape closes an open one", () => {
    const { rerender } = render(<TimePicker label="Closes" value="21:00" onChange={() => {}} disabled />);
    const button = screen.getByRole("button", { name: "Closes: 21:00" });
    expect(button.hasAttribute("disabled")).toBe(true);
    rerender(<TimePicker label="Closes" value="21:00" onChange={() => {}} />);
    fireEvent.click(button);
    expect(popover()).not.toBeNull();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(popover()).toBeNull();
  });

  test("by keyboard: the chosen hour takes the focus, the keys move, a pick goes on to the minutes, Escape hands back", async () => {
    const onPick = vi.fn();
    render(<Controlled start="18:30" onPick={onPick} />);
    const button = screen.getByRole("button", { name: "Opens: 18:30" });
    button.focus();
    fireEvent.click(button);
    await eventually(() => expect(document.activeElement).toBe(option("Hour", "18")));
    const press = (key: string, extra = {}) => fireEvent.keyDown(document.activeElement!, { key, ...extra });
    const focused = () => document.activeElement?.textContent;
    const moves: [string, object, string][] = [
      ["ArrowDown", {}, "19"],
      ["Unidentified", { code: "ArrowDown", keyCode: 40 }, "20"],
      ["End", {}, "23"],
      ["ArrowDown", {}, "23"],
      ["PageUp", {}, "17"],
      ["Home", {}, "00"],
      ["ArrowUp", {}, "00"],
      ["PageDown", {}, "06"],
      ["ArrowRight", {}, "30"],
      ["ArrowUp", {}, "25"],
      ["ArrowLeft", {}, "18"],
      // The two lists wrap: Left from the hours and Right from the minutes.
      ["ArrowLeft", {}, "30"],
      ["ArrowRight", {}, "18"],
    ];
    for (const [key, extra, expected] of moves) {
      press(key, extra);
      expect([key, focused()]).toEqual([key, expected]);
    }
    fireEvent.click(option("Hour", "07"));
    await eventually(() => expect(document.activeElement).toBe(option("Minute", "30")));
    expect(onPick).toHaveBeenLastCalledWith("07:30");
    press("Escape");
    expect(popover()).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Opens: 07:30" }));
  });
});
