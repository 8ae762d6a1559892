import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { AnalogClock } from "./AnalogClock";

beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: false }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const rotation = (hand: string) => document.querySelector(`.dash-clock-${hand}`)!.getAttribute("transform");

describe("analogue clock", () => {
  test.each([
    // time, hour, minute, second
    [[3, 15, 30], 97.75, 93, 180],
    [[15, 0, 0], 90, 0, 0],
    [[23, 59, 59], 359.99, 359.9, 354],
    [[0, 0, 0], 0, 0, 0],
  ])("at %j the hands point to %s°, %s° and %s°", (time, hour, minute, second) => {
    const [h, m, s] = time as number[];
    vi.setSystemTime(new Date(2025, 2, 31, h, m, s));
    render(<AnalogClock />);
    const angle = (hand: string) => Number(/rotate\(([\d.]+) 50 50\)/.exec(rotation(hand)!)![1]);
    expect(angle("hour")).toBeCloseTo(hour, 2);
    expect(angle("minute")).toBeCloseTo(minute, 2);
    expect(angle("second")).toBeCloseTo(second, 2);
  });

  test("the hands jump once a second and the name tells the time", async () => {
    vi.setSystemTime(new Date(2025, 2, 31, 9, 41, 58, 500));
    render(<AnalogClock />);
    const timer = screen.getByRole("timer");
    expect(timer.getAttribute("aria-label")).toMatch(/^Current time 09:41/);
    expect(rotation("second")).toBe("rotate(348 50 50)");
    await act(async () => vi.advanceTimersByTimeAsync(500));
    expect(rotation("second")).toBe("rotate(354 50 50)");
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    expect(rotation("second")).toBe("rotate(0 50 50)");
    expect(timer.getAttribute("aria-label")).toMatch(/^Current time 09:42/);
  });

  test("twelve ticks, the quarters longer", () => {
    render(<AnalogClock />);
    const ends = [...document.querySelectorAll(".dash-clock-tick")].map((tick) => tick.getAttribute("y2"));
    expect(ends).toEqual(["16", "14.5", "14.5", "16", "14.5", "14.5", "16", "14.5", "14.5", "16", "14.5", "14.5"]);
  });
});
