import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, test } from "vitest";
import { VirtualTableBody } from "./VirtualTableBody";

afterEach(cleanup);

const ROW = 40;

function renderList(count: number) {
  const rows = Array.from({ length: count }, (_, n) => ({ id: `r-${n}`, name: `Row ${n}` }));
  return render(
    <table>
      <VirtualTableBody rows={rows} columns={2} estimateSize={ROW} rowKey={(row) => row.id} cells={(row) => <td>{row.name}</td>} />
    </table>,
  );
}

// jsdom lays nothing out, so every row counts at its estimated height.
const heldHeight = (container: HTMLElement) => {
  const drawn = container.querySelectorAll("tbody tr[data-index]").length;
  const gaps = [...container.querySelectorAll<HTMLElement>("tr.virtual-gap td")].map((cell) => parseFloat(cell.style.height));
  return { drawn, height: drawn * ROW + gaps.reduce((sum, gap) => sum + gap, 0) };
};

describe("VirtualTableBody", () => {
  // Without the room of the rows not drawn, the scroll bar never reaches the end.
  test.each([1, 20, 2000])("%i rows hold the height of every row, drawn or not", (count) => {
    const { container } = renderList(count);
    const { drawn, height } = heldHeight(container);
    expect(drawn).toBeGreaterThan(0);
    expect(drawn).toBeLessThanOrEqual(count);
    expect(height).toBe(count * ROW);
  });

  test("a long list draws only the rows of one window and a margin", () => {
    const { container } = renderList(2000);
    expect(heldHeight(container).drawn).toBeLessThan(100);
  });
});
