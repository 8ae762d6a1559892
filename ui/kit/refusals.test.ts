import { describe, expect, test } from "vitest";
import { limitRefused, placeRefusal, type RefusalFields } from "./refusals";

const FIELDS: RefusalFields<"email" | "password"> = [
  ["email", (m) => m === "This email already belongs to a staff account." || limitRefused("the e-mail address")(m)],
  ["password", (m) => m.startsWith("Use a password")],
];

describe("where a refusal is shown", () => {
  test.each([
    ["a message naming a field: beside it only", "This email already belongs to a staff account.", "email", ""],
    ["a limit on that field", "Keep the e-mail address to 254 characters.", "email", ""],
    ["the control characters of that field", "Remove the control characters from the e-mail address.", "email", ""],
    ["another field's message", "Use a password of at least 6 characters.", "password", ""],
    ["a message naming none: for the whole form", "Could not secure the password.", null, "Could not secure the password."],
    ["no message: nowhere", "", null, ""],
  ] as const)("%s", (_, message, field, formError) => {
    const placed = placeRefusal(message, FIELDS);
    for (const key of ["email", "password"] as const) expect(placed.errorOf(key)).toBe(key === field ? message : undefined);
    expect(placed.formError).toBe(formError);
  });
});
