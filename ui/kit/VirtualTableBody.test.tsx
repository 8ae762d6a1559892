import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { keepFocusThroughRemoval } from "./focusKeeper";
import { VirtualTableBody } from "./VirtualTableBody";

// As in the program: a row that leaves the page hands the focus to its neighbour.
let stopKeeper: () => void;
beforeEach(() => {
  stopKeeper = keepFocusThroughRemoval();
});
afterEach(() => {
  stopKeeper();
  cleanup();
});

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

describe("the focused row when the rows reorder", () => {
  type Payment = { id: string; name: string };
  const payments = (count: number): Payment[] => Array.from({ length: count }, (_, n) => ({ id: `p-${n}`, name: `Payment ${n}` }));

  function Payments({ rows, onOpen }: { rows: Payment[]; onOpen: (row: Payment) => void }) {
    return (
      <table>
        <VirtualTableBody rows={rows} columns={1} estimateSize={ROW} rowKey={(row) => row.id} cells={(row) => <td>{row.name}</td>} onOpen={onOpen} />
      </table>
    );
  }

  // A paid row moves to the far end of a long list, out of the drawn window.
  test("Enter opens the same payment once it has moved far down the list", async () => {
    const before = payments(2000);
    const open = vi.fn();
    const { container, rerender } = render(<Payments rows={before} onOpen={open} />);
    container.querySelector<HTMLElement>('tr[data-index="3"]')!.focus();
    await act(async () => {});
    rerender(<Payments rows={[...before.filter((row) => row.id !== "p-3"), before[3]]} onOpen={open} />);
    await act(async () => {});
    fireEvent.keyDown(document.activeElement!, { key: "Enter" });
    expect(open).toHaveBeenCalledTimes(1);
    expect(open.mock.calls[0][0]).toBe(before[3]);
  });
});
