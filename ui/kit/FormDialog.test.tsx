import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { FormDialog } from "./FormDialog";
import { SegmentedControl } from "./SegmentedControl";

afterEach(cleanup);

function openForm(props: Partial<Parameters<typeof FormDialog>[0]> = {}) {
  const onSubmit = vi.fn();
  const onClose = vi.fn();
  render(
    <FormDialog title="Void payment" onClose={onClose} onSubmit={onSubmit} submitLabel="Void payment" cancelLabel="Keep" {...props}>
      <input aria-label="Reason" />
    </FormDialog>,
  );
  const dialog = within(screen.getByRole("dialog", { name: "Void payment" }));
  return { onSubmit, onClose, dialog, confirm: dialog.getByRole("button", { name: "Void payment" }) as HTMLButtonElement };
}

describe("form dialog", () => {
  test("the confirming button sends the form, never the page's own submit; the other button closes", () => {
    const { onSubmit, onClose, dialog, confirm } = openForm();
    fireEvent.click(confirm);
    expect(onSubmit).toHaveBeenCalledTimes(1);
    expect(confirm.form).toBe(dialog.getByLabelText("Reason").closest("form"));
    // false: the page's own submit was prevented.
    expect(fireEvent.submit(confirm.form!)).toBe(false);
    fireEvent.click(dialog.getByRole("button", { name: "Keep" }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onSubmit).toHaveBeenCalledTimes(2);
  });

  test("while busy or incomplete the form cannot be sent", () => {
    const { onSubmit, confirm } = openForm({ submitDisabled: true });
    expect(confirm.disabled).toBe(true);
    fireEvent.click(confirm);
    expect(onSubmit).not.toHaveBeenCalled();
  });

  test.each([
    ["", null, "button button-primary", false],
    ["That payment is already void.", "That payment is already void.", "button button-danger-solid", true],
  ])("error %j shows %j; the confirming button is %s", (error, shown, look, danger) => {
    const { dialog, confirm } = openForm({ error, danger });
    expect(dialog.queryByRole("alert")?.textContent ?? null).toBe(shown);
    expect(confirm.className).toBe(look);
  });
});

describe("segmented control", () => {
  test("exactly the current option is pressed; choosing another reports it", () => {
    const onChange = vi.fn();
    render(
      <SegmentedControl
        label="Range"
        options={[
          { value: "7", label: "7 days" },
          { value: "30", label: "30 days", title: "The last month" },
        ]}
        value="7"
        onChange={onChange}
      />,
    );
    const group = within(screen.getByRole("group", { name: "Range" }));
    const pressed = group.getAllByRole("button").map((button) => button.getAttribute("aria-pressed"));
    expect(pressed).toEqual(["true", "false"]);
    expect(group.getByRole("button", { name: "30 days" }).title).toBe("The last month");
    fireEvent.click(group.getByRole("button", { name: "30 days" }));
    expect(onChange).toHaveBeenCalledWith("30");
  });
});
