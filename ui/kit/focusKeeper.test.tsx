import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { keepFocusThroughDisabling } from "./focusKeeper";
import { useAction } from "./useAction";

// The web view drops the focus to the page when the focused control is
// disabled; jsdom keeps it on the disabled control and will not blur it
// then, so the button drops it itself just before the screen disables it.
const pressAndDrop = (event: { currentTarget: HTMLElement }) => event.currentTarget.blur();
const settle = () => act(async () => {});

let stop: () => void;
beforeEach(() => {
  stop = keepFocusThroughDisabling();
});
afterEach(() => {
  stop();
  cleanup();
});

function Saving({ work, fields = ["Name"], cancel = true }: { work: () => Promise<unknown>; fields?: readonly string[]; cancel?: boolean }) {
  const { busy, run } = useAction();
  return (
    <div>
      {fields.map((field) => (
        <input key={field} aria-label={field} />
      ))}
      <button
        type="button"
        disabled={busy}
        onClick={(event) => {
          pressAndDrop(event);
          void run(work);
        }}
      >
        Save
      </button>
      {cancel && (
        <button type="button" disabled={busy}>
          Cancel
        </button>
      )}
    </div>
  );
}

function pending() {
  let finish!: () => void;
  let fail!: (reason: string) => void;
  const promise = new Promise<void>((resolve, reject) => {
    finish = resolve;
    fail = reject;
  });
  return { work: () => promise, finish, fail };
}

/** Renders the form and presses Save from the keyboard's spot; its action waits until told. */
async function pressSave(form: { fields?: readonly string[]; cancel?: boolean } = {}) {
  const action = pending();
  render(<Saving work={action.work} {...form} />);
  const save = screen.getByRole("button", { name: "Save" });
  save.focus();
  fireEvent.click(save);
  await settle();
  return { action, save };
}

describe("a control disabled while its action runs", () => {
  test.each([
    ["succeeds", (action: ReturnType<typeof pending>) => action.finish()],
    ["fails", (action: ReturnType<typeof pending>) => action.fail("Closing time must be after opening time.")],
  ])("gets the focus back when the action %s", async (_, end) => {
    const { action, save } = await pressSave();
    expect((save as HTMLButtonElement).disabled).toBe(true);
    expect(document.activeElement).toBe(document.body);
    await act(async () => end(action));
    await settle();
    expect(document.activeElement).toBe(save);
  });

  test("Tab meanwhile goes on from it, not from the top of the page", async () => {
    const { action } = await pressSave();
    fireEvent.keyDown(document.body, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(screen.getByLabelText("Name"));
    await act(async () => action.finish());
    await settle();
    // The user went on: the keyboard stays where they went.
    expect(document.activeElement).toBe(screen.getByLabelText("Name"));
  });

  // Two stops before the button tell "the one just before" from "the first".
  test.each([
    ["Shift+Tab goes to the stop just before it", { fields: ["Name", "Notes"] }, true, "Notes"],
    ["Tab from the last stop wraps to the first", { fields: ["Name", "Notes"], cancel: false }, false, "Name"],
  ] as const)("while it waits, %s", async (_, form, shiftKey, expected) => {
    const { action } = await pressSave(form);
    fireEvent.keyDown(document.body, { key: "Tab", shiftKey });
    expect(document.activeElement).toBe(screen.getByRole("textbox", { name: expected }));
    await act(async () => action.finish());
  });

  test("a press elsewhere while it runs keeps its own focus", async () => {
    const { action } = await pressSave();
    screen.getByLabelText("Name").focus();
    await act(async () => action.finish());
    await settle();
    expect(document.activeElement).toBe(screen.getByLabelText("Name"));
  });
});

function Steps({ reset = false }: { reset?: boolean }) {
  const steps = [1, 2, 3];
  const [index, setIndex] = useState(1);
  return (
    <div>
      <button type="button">Before</button>
      <span className="strip">
        {reset && (
          <button type="button" onClick={() => setIndex(0)}>
            Reset
          </button>
        )}
        <button type="button" disabled={index === 0} onClick={() => setIndex(index - 1)}>
          Smaller
        </button>
        <strong>{steps[index]}</strong>
        <button type="button" disabled={index === steps.length - 1} onClick={() => setIndex(index + 1)}>
          Larger
        </button>
      </span>
    </div>
  );
}

describe("a control disabled for good by its own press", () => {
  test.each([
    ["the last step: the step before it", "Larger", "Smaller", false],
    ["the first step: the next control of its group, not one outside it", "Smaller", "Larger", false],
    ["the last step of a group with more before it: the one just before it, not the group's first", "Larger", "Smaller", true],
  ])("at %s takes the focus", async (_, pressed, expected, reset) => {
    render(<Steps reset={reset} />);
    const button = screen.getByRole("button", { name: pressed });
    button.focus();
    fireEvent.click(button);
    await settle();
    expect((button as HTMLButtonElement).disabled).toBe(true);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: expected }));
  });
});
