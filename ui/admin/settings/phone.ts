import { type CountryCode, parsePhoneNumberFromString } from "libphonenumber-js/max";

export const DEFAULT_PHONE_COUNTRY: CountryCode = "LK";

/** The stored phone as the two phone controls first show it. */
export function splitStoredPhone(stored: string | null): { country: CountryCode; number: string } {
  const text = stored ?? "";
  const parsed = parsePhoneNumberFromString(text, DEFAULT_PHONE_COUNTRY);
  if (!parsed) return { country: DEFAULT_PHONE_COUNTRY, number: text };
  return { country: parsed.country ?? DEFAULT_PHONE_COUNTRY, number: parsed.nationalNumber };
}

/** What the edited pair stands for: whether it may be saved, and as what. */
export function readEditedPhone(country: CountryCode, number: string): { valid: boolean; phone: string } {
  const parsed = parsePhoneNumberFromString(number, { defaultCountry: country, extract: false });
  return {
    valid: number.trim() === "" || parsed?.isValid() === true,
    phone: parsed?.number ?? "",
  };
}
