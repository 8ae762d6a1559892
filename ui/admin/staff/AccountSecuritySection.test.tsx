import { cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import type { Role } from "../../kit/types";
import { fakeBackend } from "../../shell/testBackend";
import { AccountSecuritySection } from "./AccountSecuritySection";
import { renderAs, settle } from "./testRender";

vi.mock("../../kit/shell", async () => (await import("../../shell/shellMock")).shellMock());

afterEach(cleanup);

function open(answer: () => Promise<unknown> = async () => null, role: Role = "TRAINER") {
  const backend = fakeBackend({ update_user: answer });
  renderAs(role, <AccountSecuritySection />);
  return { backend, sent: () => backend.calls("update_user").map(([, args]) => args) };
}

const field = () => screen.getByLabelText(/^New password/) as HTMLInputElement;
const button = () => screen.getByRole("button", { name: "Update sign-in" }) as HTMLButtonElement;

describe("account and security", () => {
  test.each([
    ["TRAINER", "Trainer"],
    ["FRONT_DESK", "Front desk"],
    ["OWNER", "Owner"],
  ] as [Role, string][])("a %s sees who is signed in, with the role's label", (role, label) => {
    open(undefined, role);
    expect(screen.getByText("Your sign-in")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Account & security" })).toBeTruthy();
    expect(screen.getByText(`Signed in as Olu Owner (${label}). Change the password you use on this PC.`)).toBeTruthy();
    expect(field().closest(".field")!.textContent).toContain("At least 6 characters. Leave empty to keep.");
    expect(field().autocomplete).toBe("new-password");
    expect(field().required).toBe(false);
  });

  test("with an empty field the button is disabled and Enter sends nothing", async () => {
    const { sent } = open();
    expect(button().disabled).toBe(true);
    fireEvent.submit(field().form!);
    await settle();
    expect(sent()).toEqual([]);
  });

  test("the password goes as typed, spaces included, for one's own id; success empties the field", async () => {
    const { sent } = open();
    fireEvent.change(field(), { target: { value: "  new pass  " } });
    expect(button().disabled).toBe(false);
    fireEvent.submit(field().form!);
    await settle();
    expect(sent()).toEqual([{ input: { id: "u-1", newPassword: "  new pass  " } }]);
    expect(screen.getByText("Your sign-in details were updated.")).toBeTruthy();
    expect(field().value).toBe("");
    expect(button().disabled).toBe(true);
  });

  test("a refusal shows the back end's text and keeps what was typed", async () => {
    open(() => Promise.reject("Use a password of at least 6 characters."));
    fireEvent.change(field(), { target: { value: "12345" } });
    fireEvent.click(button());
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Use a password of at least 6 characters.");
    expect(field().value).toBe("12345");
  });

  test("the show button reveals what was typed", () => {
    open();
    fireEvent.change(field(), { target: { value: "secret1" } });
    expect(field().type).toBe("password");
    fireEvent.click(screen.getByRole("button", { name: "Show" }));
    expect(field().type).toBe("text");
  });
});
