import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { type ReactNode, useState } from "react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { Modal } from "./Modal";
import { Alert } from "./pieces";

afterEach(cleanup);

function Opener({ children, footer }: { children?: ReactNode; footer?: (close: () => void) => ReactNode }) {
  const [open, setOpen] = useState(false);
  const close = () => setOpen(false);
  return (
    <div id="root">
      <button type="button" onClick={() => setOpen(true)}>
        Open
      </button>
      <input aria-label="Behind" />
      {open && (
        <Modal title="Edit" onClose={close} footer={footer?.(close)}>
          {children}
        </Modal>
      )}
    </div>
  );
}

const openDialog = () => {
  const opener = screen.getByRole("button", { name: "Open" });
  opener.focus();
  fireEvent.click(opener);
  return opener;
};
const tab = (shiftKey = false) => fireEvent.keyDown(document.activeElement ?? document.body, { key: "Tab", shiftKey });
const enter = (target: Element) => fireEvent.keyDown(target, { key: "Enter" });

describe("dialog focus", () => {
  test("Tab and Shift+Tab wrap inside the dialog and never reach the page behind", () => {
    render(
      <Opener footer={() => <button type="button">Save</button>}>
        <input aria-label="Name" />
      </Opener>,
    );
    openDialog();
    const close = screen.getByRole("button", { name: "Close" });
    const name = screen.getByRole("textbox", { name: "Name" });
    const save = screen.getByRole("button", { name: "Save" });

    // The dialog itself holds the focus first; Tab enters its first control.
    expect(document.activeElement).toBe(screen.getByRole("dialog"));
    tab();
    expect(document.activeElement).toBe(close);

    save.focus();
    tab();
    expect(document.activeElement).toBe(close);
    tab(true);
    expect(document.activeElement).toBe(save);

    // Focus that slipped to the page behind is brought back in.
    screen.getByRole("textbox", { name: "Behind" }).focus();
    tab();
    expect(document.activeElement).toBe(close);
    expect(name).toBeTruthy();
  });

  test("a field that focuses itself keeps the focus, and closing gives it back to the opener", () => {
    render(
      <Opener footer={(close) => <button type="button" onClick={close}>Done</button>}>
        {/* eslint-disable-next-line jsx-a11y/no-autofocus */}
        <input aria-label="Name" autoFocus />
      </Opener>,
    );
    const opener = openDialog();
    expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "Name" }));
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  test("Escape closes only the newest of two open dialogs", () => {
    function Nested() {
      const [inner, setInner] = useState(true);
      const [outer, setOuter] = useState(true);
      return (
        <>
          {outer && (
            <Modal title="Outer" onClose={() => setOuter(false)}>
              outer
            </Modal>
          )}
          {inner && (
            <Modal title="Inner" onClose={() => setInner(false)}>
              inner
            </Modal>
          )}
        </>
      );
    }
    render(<Nested />);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Inner" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "Outer" })).toBeTruthy();
  });
});

describe("dialog focus as the desktop sends the keys", () => {
  // GTK sends Shift+Tab as ISO_Left_Tab, which the web view reports without a key name.
  test.each([
    ["named", { key: "Tab", shiftKey: true }],
    ["unnamed, known by its code", { key: "Unidentified", code: "Tab", keyCode: 9, shiftKey: true }],
    ["unnamed, known by its key code only", { key: "Unidentified", code: "", keyCode: 9, shiftKey: true }],
  ])("Shift+Tab %s wraps from the first control to the last", (_, press) => {
    render(<Opener footer={() => <button type="button">Save</button>} />);
    openDialog();
    const close = screen.getByRole("button", { name: "Close" });
    close.focus();
    fireEvent.keyDown(close, press);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Save" }));
    fireEvent.keyDown(document.activeElement!, press);
    fireEvent.keyDown(document.activeElement!, press);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Save" }));
  });

  test("a press on the overlay closes the dialog and leaves the focus on the opener", () => {
    render(<Opener />);
    const opener = openDialog();
    const overlay = document.querySelector(".modal-overlay")!;
    // A press whose default went ahead would move the focus to the page.
    expect(fireEvent.mouseDown(overlay)).toBe(false);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  test("a dialog opened from another one that closed gives the focus to the first one's opener", () => {
    function Chain() {
      const [step, setStep] = useState<"none" | "pay" | "receipt">("none");
      return (
        <div id="root">
          <button type="button" onClick={() => setStep("pay")}>
            Take payment
          </button>
          {step === "pay" && (
            <Modal title="Pay" onClose={() => setStep("none")}>
              <button type="button" onClick={() => setStep("receipt")}>
                Confirm
              </button>
            </Modal>
          )}
          {step === "receipt" && (
            <Modal title="Receipt" onClose={() => setStep("none")}>
              receipt
            </Modal>
          )}
        </div>
      );
    }
    render(<Chain />);
    const opener = screen.getByRole("button", { name: "Take payment" });
    opener.focus();
    fireEvent.click(opener);
    const confirm = screen.getByRole("button", { name: "Confirm" });
    confirm.focus();
    fireEvent.click(confirm);
    expect(screen.getByRole("dialog", { name: "Receipt" })).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});

test("when its opener has gone meanwhile, closing gives the focus to the screen's heading", () => {
  function Paid() {
    const [paid, setPaid] = useState(false);
    const [open, setOpen] = useState(false);
    return (
      <main>
        <h1>Payments</h1>
        {!paid && (
          <button type="button" onClick={() => setOpen(true)}>
            Take payment
          </button>
        )}
        {open && (
          <Modal title="Pay" onClose={() => setOpen(false)}>
            <button type="button" onClick={() => setPaid(true)}>
              Mark paid
            </button>
          </Modal>
        )}
      </main>
    );
  }
  render(<Paid />);
  const opener = screen.getByRole("button", { name: "Take payment" });
  opener.focus();
  fireEvent.click(opener);
  fireEvent.click(screen.getByRole("button", { name: "Mark paid" }));
  fireEvent.keyDown(window, { key: "Escape" });
  expect(screen.queryByRole("dialog")).toBeNull();
  expect(document.activeElement).toBe(screen.getByRole("heading", { name: "Payments" }));
});

describe("Enter confirms the dialog", () => {
  function PaymentForm({ onConfirm, disabled = false }: { onConfirm: () => void; disabled?: boolean }) {
    return (
      <Modal
        title="Take payment"
        onClose={() => {}}
        footer={
          <>
            <button type="button">Cancel</button>
            <button type="submit" form="pay" className="button-primary" disabled={disabled}>
              Confirm
            </button>
          </>
        }
      >
        <form
          id="pay"
          onSubmit={(event) => {
            event.preventDefault();
            onConfirm();
          }}
        >
          <select aria-label="Method" defaultValue="CASH">
            <option value="CASH">Cash</option>
          </select>
          <input aria-label="Reference" />
          <input type="checkbox" aria-label="Keep" />
          <textarea aria-label="Note" />
        </form>
      </Modal>
    );
  }

  test.each([
    ["the method select", "combobox", "Method", 1],
    ["a checkbox", "checkbox", "Keep", 0],
    ["a text area", "textbox", "Note", 0],
  ] as const)("from %s", (_, role, name, confirms) => {
    const onConfirm = vi.fn();
    render(<PaymentForm onConfirm={onConfirm} />);
    enter(screen.getByRole(role, { name }));
    expect(onConfirm).toHaveBeenCalledTimes(confirms);
  });

  test("not while the primary action is disabled", () => {
    const onConfirm = vi.fn();
    render(<PaymentForm onConfirm={onConfirm} disabled />);
    enter(screen.getByRole("combobox", { name: "Method" }));
    expect(onConfirm).not.toHaveBeenCalled();
  });

  test("a dialog without a form presses its primary footer button from a text field", () => {
    const onPrint = vi.fn();
    render(
      <Modal
        title="Print"
        onClose={() => {}}
        footer={
          <button type="button" className="button-primary" onClick={onPrint}>
            Print
          </button>
        }
      >
        <input aria-label="Copies" />
      </Modal>,
    );
    enter(screen.getByRole("textbox", { name: "Copies" }));
    expect(onPrint).toHaveBeenCalledTimes(1);
  });

  test.each([
    ["once its field is filled", false, 1],
    ["not while it is disabled", true, 0],
  ])("a dialog whose confirming button is a danger one: %s", (_, disabled, presses) => {
    const onReplace = vi.fn();
    render(
      <Modal
        title="Restore"
        onClose={() => {}}
        footer={
          <>
            <button type="button" className="button button-ghost">
              Cancel
            </button>
            <button type="button" className="button button-danger-solid" disabled={disabled} onClick={onReplace}>
              Replace
            </button>
          </>
        }
      >
        <input type="password" aria-label="Password" />
      </Modal>,
    );
    const field = screen.getByLabelText("Password");
    fireEvent.keyDown(field, { key: "Unidentified", code: "Enter", keyCode: 13 });
    expect(onReplace).toHaveBeenCalledTimes(presses);
  });

  test("a field's own Enter handler wins", () => {
    const onPrint = vi.fn();
    render(
      <Modal
        title="Print"
        onClose={() => {}}
        footer={
          <button type="button" className="button-primary" onClick={onPrint}>
            Print
          </button>
        }
      >
        <input aria-label="Code" onKeyDown={(event) => event.key === "Enter" && event.preventDefault()} />
      </Modal>,
    );
    enter(screen.getByRole("textbox", { name: "Code" }));
    expect(onPrint).not.toHaveBeenCalled();
  });
});

describe("dialog errors", () => {
  test("an error that appears is scrolled into view and announced", () => {
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    function Form() {
      const [error, setError] = useState("");
      return (
        <Modal title="New member" onClose={() => {}}>
          <button type="button" onClick={() => setError("Enter the member's full name.")}>
            Save
          </button>
          <Alert tone="danger">{error}</Alert>
        </Modal>
      );
    }
    render(<Form />);
    expect(scrolled).not.toHaveBeenCalled();
    act(() => fireEvent.click(screen.getByRole("button", { name: "Save" })));
    expect(screen.getByRole("alert").textContent).toBe("Enter the member's full name.");
    expect(scrolled).toHaveBeenCalledTimes(1);
    expect(scrolled.mock.contexts[0]).toBe(screen.getByRole("alert"));
  });
});
