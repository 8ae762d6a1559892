import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, test } from "vitest";
import { TrendChart } from "./TrendChart";
import { days } from "./testSummary";
import { trendGeometry } from "./trend";

afterEach(cleanup);

/** The (x, y) pairs of a path, in order. */
function coordinates(path: string): [number, number][] {
  const numbers = path.match(/-?\d+(\.\d+)?/g)!.map(Number);
  const pairs: [number, number][] = [];
  for (let i = 0; i < numbers.length; i += 2) pairs.push([numbers[i], numbers[i + 1]]);
  return pairs;
}

function drawn(counts: number[]) {
  const { container } = render(<TrendChart points={days(counts)} />);
  const texts = (selector: string) => [...container.querySelectorAll(selector)].map((node) => node.textContent);
  return {
    scale: texts(".dash-chart-grid text"),
    dayLabels: texts(".dash-chart-days text"),
    dots: container.querySelectorAll("circle.dash-chart-dot").length,
    line: container.querySelector(".dash-chart-line")!.getAttribute("d")!,
    area: container.querySelector(".dash-chart-area")!.getAttribute("d")!,
  };
}

const month = (largest: number) => Array.from({ length: 30 }, (_, i) => (i === 12 ? largest : i % 3));

describe("check-in chart", () => {
  test.each([
    ["no check-ins in the week", "0 1 2 3 4", [0, 0, 0, 0, 0, 0, 0]],
    ["a largest day of 3 still scales to 4", "0 1 2 3 4", [1, 3, 0, 0, 2, 0, 1]],
    ["a largest day of 9", "0 3 6 9 12", [1, 9, 0, 4, 2, 0, 1]],
    ["a largest day of 17 over the month", "0 5 10 15 20", month(17)],
  ])("%s: grid labels %s", (_, labels, counts) => {
    expect(drawn(counts).scale.join(" ")).toBe(labels);
  });

  test("a week without check-ins is a flat line on the baseline", () => {
    const chart = drawn([0, 0, 0, 0, 0, 0, 0]);
    const ys = coordinates(chart.line).map(([, y]) => y);
    expect(ys).toHaveLength(1 + 6 * 3);
    expect(new Set(ys)).toEqual(new Set([174]));
  });

  test("the week shows 7 dots and the 7 weekday names", () => {
    const chart = drawn([3, 5, 0, 2, 4, 6, 2]);
    const weekday = (day: number) => new Date(2025, 2, day).toLocaleDateString(undefined, { weekday: "short" });
    expect(chart.dots).toBe(7);
    expect(chart.dayLabels).toEqual([25, 26, 27, 28, 29, 30, 31].map(weekday));
  });

  test("the 30-day view labels points 0, 5, 10, 15, 20, 25 and 29 by day and month, without dots", () => {
    const chart = drawn(month(6));
    const label = (day: number, monthIndex: number) =>
      new Date(2025, monthIndex, day).toLocaleDateString(undefined, { day: "numeric", month: "short" });
    expect(chart.dots).toBe(0);
    expect(chart.dayLabels).toEqual([label(2, 2), label(7, 2), label(12, 2), label(17, 2), label(22, 2), label(27, 2), label(31, 2)]);
  });

  test("points, control points and the area follow the view box geometry", () => {
    // Three points over the full width: baseline, top of a scale of 4, baseline.
    const chart = drawn([0, 4, 0]);
    expect(coordinates(chart.line)).toEqual([
      [28, 174],
      [78.33, 146.67],
      [229.33, 10],
      [330, 10],
      [430.67, 10],
      [581.67, 146.67],
      [632, 174],
    ]);
    expect(chart.area).toBe(`${chart.line} L632 174 L28 174 Z`);
  });

  test("control points never dip below the zero line between two quiet days", () => {
    const chart = drawn([9, 0, 0, 9]);
    const ys = coordinates(chart.line).map(([, y]) => y);
    expect(Math.max(...ys)).toBe(174);
    // The middle segment would bow 27 units below the baseline unclamped.
    expect(coordinates(chart.line)[4]).toEqual([296.44, 174]);
  });

  test("its name tells the total of the shown days", () => {
    render(<TrendChart points={days([1, 2, 3, 0, 0, 0, 4])} />);
    expect(screen.getByRole("img", { name: "Check-ins per day: 10 in total" })).toBeTruthy();
  });

  test("grid lines sit at their values, from x 28 to 632, dashed 3 and 5", () => {
    const geometry = trendGeometry(days([0, 8, 0]));
    expect(geometry.grid.map((line) => [line.value, line.y])).toEqual([
      [0, 174],
      [2, 133],
      [4, 92],
      [6, 51],
      [8, 10],
    ]);
    const { container } = render(<TrendChart points={days([0, 8, 0])} />);
    const first = container.querySelector(".dash-chart-grid line")!;
    expect([first.getAttribute("x1"), first.getAttribute("x2"), first.getAttribute("stroke-dasharray")]).toEqual(["28", "632", "3 5"]);
  });
});
