import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { SignInScreen } from "./SignInScreen";
import { fakeBackend } from "./testBackend";

vi.mock("../kit/shell", async () => (await import("./shellMock")).shellMock());

afterEach(cleanup);

function renderScreen(login: () => Promise<unknown>, { version = "1.4.2" as string | null } = {}) {
  const backend = fakeBackend({ local_email_login: login });
  const onSignedIn = vi.fn();
  render(<SignInScreen gymName="Iron Temple" version={version} onSignedIn={onSignedIn} />);
  return { backend, onSignedIn };
}

function fillAndSubmit(email: string, password: string) {
  fireEvent.change(screen.getByLabelText("Email address"), { target: { value: email } });
  fireEvent.change(screen.getByLabelText("Password"), { target: { value: password } });
  fireEvent.click(screen.getByRole("button", { name: "Sign in to continue" }));
}

describe("sign-in screen", () => {
  test("sends both fields exactly as typed and reports a true answer", async () => {
    const { backend, onSignedIn } = renderScreen(() => Promise.resolve(true));
    fillAndSubmit("Owner@Example.com", " pass word ");
    await act(async () => {});
    expect(backend.calls("local_email_login")).toEqual([
      ["local_email_login", { email: "Owner@Example.com", password: " pass word " }],
    ]);
    expect(onSignedIn).toHaveBeenCalledTimes(1);
  });

  test.each([
    ["a rejection", () => Promise.reject("This account is suspended."), "This account is suspended."],
    ["a false answer", () => Promise.resolve(false), "Incorrect email or password."],
  ])("%s shows its text and keeps both fields", async (_, login, text) => {
    const { onSignedIn } = renderScreen(login);
    fillAndSubmit("desk@example.com", "wrong-one");
    await act(async () => {});
    expect(screen.getByRole("alert").textContent).toBe(text);
    expect((screen.getByLabelText("Email address") as HTMLInputElement).value).toBe("desk@example.com");
    expect((screen.getByLabelText("Password") as HTMLInputElement).value).toBe("wrong-one");
    expect(onSignedIn).not.toHaveBeenCalled();
  });

  test.each([
    ["a wrong password", () => Promise.resolve(false), "Password"],
    ["a refusal naming no field", () => Promise.reject("This account is suspended."), null],
  ])("%s: the message stands beside the field at fault, marked and focused", async (_, login, label) => {
    renderScreen(login);
    fillAndSubmit("desk@example.com", "wrong-one");
    await act(async () => {});
    const alert = screen.getByRole("alert");
    if (label === null) {
      expect(document.querySelector("[aria-invalid]")).toBeNull();
      return;
    }
    const field = screen.getByLabelText(label);
    expect(field.getAttribute("aria-invalid")).toBe("true");
    expect(document.activeElement).toBe(field);
    expect(alert.closest(".field")).toBe(field.closest(".field"));
  });

  test("while pending the button reads Please wait… and cannot send again; the error clears on retry", async () => {
    let answer: (value: unknown) => void = () => {};
    let calls = 0;
    const { backend } = renderScreen(() => {
      calls += 1;
      return calls === 1 ? Promise.resolve(false) : new Promise((done) => (answer = done));
    });
    fillAndSubmit("owner@example.com", "secret");
    await act(async () => {});
    expect(screen.getByRole("alert")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Sign in to continue" }));
    const pending = screen.getByRole("button", { name: "Please wait…" }) as HTMLButtonElement;
    expect(pending.disabled).toBe(true);
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.submit(pending.closest("form")!);
    expect(backend.calls("local_email_login")).toHaveLength(2);
    await act(async () => answer(true));
    expect((screen.getByRole("button", { name: "Sign in to continue" }) as HTMLButtonElement).disabled).toBe(false);
  });

  test("the password toggles between hidden and plain text", () => {
    renderScreen(() => Promise.resolve(true));
    const input = screen.getByLabelText("Password") as HTMLInputElement;
    expect(input.type).toBe("password");
    fireEvent.click(screen.getByRole("button", { name: "Show" }));
    expect(input.type).toBe("text");
    fireEvent.click(screen.getByRole("button", { name: "Hide" }));
    expect(input.type).toBe("password");
  });

  test("the story shows sample rows without names, and the version only when given", () => {
    renderScreen(() => Promise.resolve(true));
    const sample = screen.getByRole("region", { name: "Example of the front-desk screen" });
    expect(within(sample).getAllByRole("listitem").map((row) => row.textContent)).toEqual([
      "06:02Monthly · ends 14 DecAllowed",
      "06:15Annual · ends 3 AugAllowed",
      "06:21Monthly · ended yesterdayRenew",
    ]);
    expect(screen.getByText("Velmar Gym · Version 1.4.2")).toBeTruthy();
    expect(screen.getByText("Iron Temple")).toBeTruthy();
    cleanup();
    renderScreen(() => Promise.resolve(true), { version: "" });
    expect(screen.queryByText(/Version/)).toBeNull();
  });
});
