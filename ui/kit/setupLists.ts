import { type CountryCode, getCountries, getCountryCallingCode, parsePhoneNumberFromString } from "libphonenumber-js/max";

// The choices of the setup wizard's selects, from the phone-number library's
// metadata and what this web view supports.

export interface PhoneCountry {
  code: CountryCode;
  name: string;
  callingCode: string;
}

function displayName(kind: "region" | "currency", code: string): string {
  try {
    return new Intl.DisplayNames(["en"], { type: kind }).of(code) ?? code;
  } catch {
    return code;
  }
}

function supported(kind: "currency" | "timeZone"): string[] {
  try {
    return Intl.supportedValuesOf(kind);
  } catch {
    return [];
  }
}

export const phoneCountries: PhoneCountry[] = getCountries()
  .map((code) => ({ code, name: displayName("region", code), callingCode: getCountryCallingCode(code) }))
  .sort((a, b) => a.name.localeCompare(b.name));

export function currencyOptions(selected: string): { code: string; label: string }[] {
  const codes = supported("currency");
  if (!codes.includes(selected)) codes.unshift(selected);
  return codes.map((code) => ({ code, label: `${code} · ${displayName("currency", code)}` }));
}

export function defaultTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || "Asia/Colombo";
  } catch {
    return "Asia/Colombo";
  }
}

export function timeZoneOptions(start: string): string[] {
  return [...new Set([start, ...supported("timeZone")])].sort();
}

export const timeZoneLabel = (zone: string) => zone.replaceAll("_", " ");

/** The number in international form ("+" and digits), or null when it is not a valid number. */
export function internationalPhone(text: string, country: CountryCode): string | null {
  const number = parsePhoneNumberFromString(text, { defaultCountry: country, extract: false });
  return number?.isValid() ? number.number : null;
}
