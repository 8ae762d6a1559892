import type { CountryCode } from "libphonenumber-js/max";
import type { SharedBounds } from "../kit/link.generated";
import { limitRefused } from "../kit/refusals";
import { internationalPhone } from "../kit/setupLists";

/** The wizard's fields that a step or the setup itself can refuse. */
export type SetupField =
  | "gymName"
  | "branchName"
  | "ownerName"
  | "phone"
  | "ownerEmail"
  | "address"
  | "timezone"
  | "password"
  | "confirmation";

export interface Refusal {
  message: string;
  field: SetupField;
}

export interface CheckedForm {
  gymName: string;
  branchName: string;
  ownerName: string;
  phoneCountry: CountryCode;
  phone: string;
  ownerEmail: string;
  address: string;
  password: string;
  confirmation: string;
}

export const BAD_PHONE = "Enter a valid phone number for the selected country.";

// The back end's limits on these texts, in characters after trimming. Typed
// by the back end's own values: a change there fails the type check here.
const NAME_LIMIT: SharedBounds["nameLength"] = 200;
const ADDRESS_LIMIT: SharedBounds["addressLength"] = 500;
const SECRET_LIMIT: SharedBounds["secretLength"] = 1024;

const characters = (text: string) => [...text].length;
// The back end asks for two bytes of a name, so one letter of most scripts is too short.
const tooShort = (text: string) => new TextEncoder().encode(text.trim()).length < 2;
const tooLong = (text: string, limit: number) => characters(text.trim()) > limit;
const keepTo = (what: string, limit: number) => `Keep ${what} to ${limit} characters.`;

function hasEmailShape(email: string): boolean {
  const normalized = email.trim().toLowerCase();
  const at = normalized.indexOf("@");
  if (at <= 0) return false;
  const domain = normalized.slice(at + 1);
  return domain.includes(".") && !domain.includes("@");
}

type Check = [refused: (form: CheckedForm) => boolean, message: string, field: SetupField];

// What the setup would refuse for each step's own fields, in its words, in the order the fields stand.
const STEP_CHECKS: Record<number, Check[]> = {
  1: [
    [(form) => tooShort(form.gymName), "Enter the gym name.", "gymName"],
    [(form) => tooLong(form.gymName, NAME_LIMIT), keepTo("the gym name", NAME_LIMIT), "gymName"],
    [(form) => tooLong(form.branchName, NAME_LIMIT), keepTo("the branch name", NAME_LIMIT), "branchName"],
    [(form) => tooShort(form.ownerName), "Enter the owner's name.", "ownerName"],
    [(form) => tooLong(form.ownerName, NAME_LIMIT), keepTo("the owner's name", NAME_LIMIT), "ownerName"],
    [(form) => !internationalPhone(form.phone, form.phoneCountry), BAD_PHONE, "phone"],
    [(form) => !hasEmailShape(form.ownerEmail), "Enter a valid sign-in email address.", "ownerEmail"],
    [(form) => tooLong(form.address, ADDRESS_LIMIT), keepTo("the address", ADDRESS_LIMIT), "address"],
  ],
  2: [
    [(form) => characters(form.password) > SECRET_LIMIT, keepTo("the password", SECRET_LIMIT), "password"],
    [(form) => characters(form.password) < 6, "Use a password of at least 6 characters.", "password"],
    [(form) => form.confirmation !== form.password, "The passwords do not match.", "confirmation"],
  ],
};

/** The first refusal of the step's own fields, or null when the step may go on. */
export function stepRefusal(step: number, form: CheckedForm): Refusal | null {
  const check = (STEP_CHECKS[step] ?? []).find(([refused]) => refused(form));
  return check ? { message: check[1], field: check[2] } : null;
}

/** The step each field stands on (the sign-in e-mail shows on the first two; the first is where it is asked). */
export const STEP_OF_FIELD: Record<SetupField, number> = {
  gymName: 1,
  branchName: 1,
  ownerName: 1,
  phone: 1,
  ownerEmail: 1,
  address: 1,
  timezone: 1,
  password: 2,
  confirmation: 2,
};


// The setup's own refusals that concern a field of the earlier steps, by what their text is about.
const FINISH_REFUSALS: [about: (message: string) => boolean, field: SetupField][] = [
  [(m) => m === "Enter the gym name." || limitRefused("the gym name")(m), "gymName"],
  [limitRefused("the branch name"), "branchName"],
  [(m) => m === "Enter the owner's name." || limitRefused("the owner's name")(m), "ownerName"],
  [limitRefused("the address"), "address"],
  [(m) => m === "Choose a time zone from the list.", "timezone"],
  [(m) => m === "Enter a valid phone number with a country calling code.", "phone"],
  [(m) => m === "Enter a valid sign-in email address." || m === "This email already belongs to a staff account.", "ownerEmail"],
  [(m) => m === "Use a password of at least 6 characters." || limitRefused("the password")(m), "password"],
];

/** The earlier step's field a refusal of the setup is about, or null when it concerns the last step or none. */
export function finishRefusalField(message: string): SetupField | null {
  return FINISH_REFUSALS.find(([about]) => about(message))?.[1] ?? null;
}

/** The package columns the setup can refuse. */
export type PackageColumn = "name" | "price" | "durationValue";

export interface SentPackage {
  key: number;
  name: string;
  price: number;
  durationValue: number;
}

// The back end's bounds on a package, typed by its own values as above.
const MAX_AMOUNT: SharedBounds["amount"] = 1_000_000_000;
const MAX_DURATION: SharedBounds["packageLength"] = 3660;
// Control characters of one line, and text made only of invisible marks.
const CONTROLS = /[\u0000-\u001f\u007f-\u009f]/u;
const ONLY_INVISIBLE = /^[\s\u200b-\u200f\u2060\ufeff]+$/u;

// The setup's refusals of a package, and which of the sent rows each is about.
const PACKAGE_REFUSALS: [about: (message: string) => boolean, column: PackageColumn, refused: (row: SentPackage) => boolean][] = [
  [limitRefused("the package name"), "name", (row) => tooLong(row.name, NAME_LIMIT) || CONTROLS.test(row.name.trim()) || ONLY_INVISIBLE.test(row.name)],
  [(m) => m === "Enter a valid price.", "price", (row) => !(Number.isFinite(row.price) && row.price >= 0 && row.price <= MAX_AMOUNT)],
  [
    (m) => m === "Enter a valid duration.",
    "durationValue",
    (row) => !(Number.isInteger(row.durationValue) && row.durationValue >= 1 && row.durationValue <= MAX_DURATION),
  ],
];

/** The sent package row and column a refusal of the setup is about, or null when none is. */
export function packageRefusal(message: string, rows: SentPackage[]): { key: number; column: PackageColumn } | null {
  const refusal = PACKAGE_REFUSALS.find(([about]) => about(message));
  if (!refusal) return null;
  const row = rows.find(refusal[2]);
  return row ? { key: row.key, column: refusal[1] } : null;
}

/** The mark of a package row's field, as the wizard names its fields. */
export const packageField = (key: number, column: PackageColumn) => `package:${key}:${column}` as const;
