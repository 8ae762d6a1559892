import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { keepFocusThroughDisabling, keepFocusThroughRemoval } from "./focusKeeper";
import { Modal } from "./Modal";

const settle = () => act(async () => {});

let stop: () => void;
beforeEach(() => {
  const stopDisabling = keepFocusThroughDisabling();
  const stopRemoval = keepFocusThroughRemoval();
  stop = () => {
    stopDisabling();
    stopRemoval();
  };
});
afterEach(() => {
  stop();
  cleanup();
});

interface Item {
  id: string;
  paid: boolean;
}

/** A screen with a list of payments: each row may be taken, shows its receipt once paid, and may be voided. */
function Payments({ initial, focusList = false }: { initial: Item[]; focusList?: boolean }) {
  const [items, setItems] = useState(initial);
  const [dialogFor, setDialogFor] = useState<string | null>(null);
  const pay = (id: string) => setItems((list) => list.map((item) => (item.id === id ? { ...item, paid: true } : item)));
  const remove = (id: string) => setItems((list) => list.filter((item) => item.id !== id));
  return (
    <main>
      <h1>Payments</h1>
      <button type="button">Export</button>
      <table tabIndex={focusList ? -1 : undefined} aria-label="Payments">
        <tbody>
          {items.map((item) => (
            <tr key={item.id}>
              <td>{item.id}</td>
              <td>
                {!item.paid && (
                  <button type="button" onClick={() => pay(item.id)}>
                    Take payment
                  </button>
                )}
                {item.paid && <button type="button">Receipt</button>}
                <button type="button" onClick={() => remove(item.id)}>
                  Void
                </button>
                <button type="button" onClick={() => setDialogFor(item.id)}>
                  Details
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {dialogFor && (
        <Modal title="Details" onClose={() => setDialogFor(null)}>
          <button type="button" onClick={() => remove(dialogFor)}>
            Void from here
          </button>
          <button
            type="button"
            onClick={() => {
              remove(dialogFor);
              setDialogFor(null);
            }}
          >
            Void and close
          </button>
        </Modal>
      )}
    </main>
  );
}

/** The Take payment dialog, whose Save does what the screen asks. */
function TakePayment({ onClose, onSave }: { onClose: () => void; onSave?: () => void }) {
  return (
    <Modal title="Take payment" onClose={onClose}>
      <button type="button" onClick={onSave}>
        Save
      </button>
    </Modal>
  );
}

const rowOf = (id: string) => screen.getByText(id).closest("tr")!;
const buttonIn = (id: string, name: string) =>
  Array.from(rowOf(id).querySelectorAll("button")).find((button) => button.textContent === name)!;

/** Focuses a row's button and presses it: the press removes it (or its row) from the page. */
async function press(id: string, name: string) {
  const button = buttonIn(id, name);
  button.focus();
  fireEvent.click(button);
  await settle();
}

const unpaid = (...ids: string[]) => ids.map((id) => ({ id, paid: false }));

describe("when the focused control leaves the page the focus goes to the nearest one left", () => {
  test.each([
    ["a row's button replaced by another: the one that took its place", unpaid("A", "B"), "A", "Take payment", ["A", "Receipt"]],
    ["a row gone: the same button of the row that took its place", unpaid("A", "B", "C"), "B", "Void", ["C", "Void"]],
    ["the last row gone: the same button of the row before", unpaid("A", "B"), "B", "Void", ["A", "Void"]],
    ["the last of three rows gone: the same button of the row just above, not the first", unpaid("A", "B", "C"), "C", "Void", ["B", "Void"]],
  ] as const)("%s", async (_, items, id, name, [expectedRow, expectedName]) => {
    render(<Payments initial={[...items]} />);
    await press(id, name);
    expect(document.activeElement).toBe(buttonIn(expectedRow, expectedName));
  });

  test("the only row gone: the list when it takes the focus", async () => {
    render(<Payments initial={unpaid("A")} focusList />);
    await press("A", "Void");
    expect(document.activeElement).toBe(screen.getByRole("table", { name: "Payments" }));
  });

  test("the only row gone from a list that takes no focus: the screen's heading", async () => {
    render(<Payments initial={unpaid("A")} />);
    await press("A", "Void");
    expect(document.activeElement).toBe(screen.getByRole("heading", { name: "Payments" }));
  });

  test("a button gone from a group that is no list: its neighbour in the group", async () => {
    function Designer() {
      const [dirty, setDirty] = useState(true);
      return (
        <main>
          <h1>Receipt design</h1>
          <section>
            <div role="toolbar">
              <button type="button">Preview</button>
              <button type="button">Save</button>
              {dirty && (
                <button type="button" onClick={() => setDirty(false)}>
                  Discard changes
                </button>
              )}
            </div>
          </section>
        </main>
      );
    }
    render(<Designer />);
    const discard = screen.getByRole("button", { name: "Discard changes" });
    discard.focus();
    fireEvent.click(discard);
    await settle();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Save" }));
  });

  test("a control the user has left is not followed: the focus stays where the user put it", async () => {
    render(<Payments initial={unpaid("A", "B")} />);
    const take = buttonIn("A", "Take payment");
    take.focus();
    screen.getByRole("button", { name: "Export" }).focus();
    fireEvent.click(take);
    await settle();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Export" }));
  });
});

describe("a closing dialog whose opener left the page", () => {
  test("whose opener's row went while it was open: the same button of the row that took its place", async () => {
    render(<Payments initial={unpaid("A", "B")} />);
    await press("A", "Details");
    fireEvent.click(screen.getByRole("button", { name: "Void from here" }));
    await settle();
    fireEvent.keyDown(window, { key: "Escape" });
    await settle();
    expect(document.activeElement).toBe(buttonIn("B", "Details"));
  });

  // A list reloaded in the same change that closes the dialog: the row and the dialog leave the page together.
  test.each([
    ["a row below it", unpaid("A", "B"), "A", "B"],
    ["only a row above it", unpaid("A", "B"), "B", "A"],
  ] as const)("whose opener's row went as it closed, with %s: the same button of the row now nearest", async (_, items, id, expected) => {
    render(<Payments initial={[...items]} />);
    await press(id, "Details");
    fireEvent.click(screen.getByRole("button", { name: "Void and close" }));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(buttonIn(expected, "Details"));
  });

  test("whose opener's stand-in went too (the list reloaded twice while it was open): the same button of the row now in its place", async () => {
    let reload!: (ids: string[]) => void;
    function Dues() {
      const [ids, setIds] = useState(["A", "B", "C"]);
      const [open, setOpen] = useState(false);
      reload = setIds;
      return (
        <main>
          <h1>Payments</h1>
          <table>
            <tbody>
              {ids.map((id) => (
                <tr key={id}>
                  <td>{id}</td>
                  <td>
                    <button type="button" onClick={() => setOpen(true)}>
                      Take payment
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          {open && <TakePayment onClose={() => setOpen(false)} />}
        </main>
      );
    }
    render(<Dues />);
    await press("A", "Take payment");
    // Paid elsewhere, one after the other: each reload takes the row that stood in for the one before.
    await act(async () => reload(["B", "C"]));
    await act(async () => reload(["C"]));
    fireEvent.keyDown(window, { key: "Escape" });
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(buttonIn("C", "Take payment"));
  });

  test("whose opener was replaced while it was open: the control that took its place", async () => {
    function Row() {
      const [paid, setPaid] = useState(false);
      const [open, setOpen] = useState(false);
      return (
        <main>
          <h1>Payments</h1>
          <table>
            <tbody>
              <tr>
                <td>
                  {paid ? (
                    <button type="button">Receipt</button>
                  ) : (
                    <button type="button" onClick={() => setOpen(true)}>
                      Take payment
                    </button>
                  )}
                  <button type="button">Void</button>
                </td>
              </tr>
            </tbody>
          </table>
          {open && <TakePayment onClose={() => setOpen(false)} onSave={() => setPaid(true)} />}
        </main>
      );
    }
    render(<Row />);
    const take = screen.getByRole("button", { name: "Take payment" });
    take.focus();
    fireEvent.click(take);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await settle();
    fireEvent.keyDown(window, { key: "Escape" });
    await settle();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Receipt" }));
  });
});
