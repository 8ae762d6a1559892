// A count with the word it counts, in the form the count takes.

const englishForms = new Intl.PluralRules("en");

/** "1 payment", "0 payments", "2 payments": `one` only where the language's rules say so. */
export function countText(count: number, one: string, other: string): string {
  return `${count} ${englishForms.select(count) === "one" ? one : other}`;
}

/** A package's or plan's length: "1 month", "30 days". */
export function lengthText(value: number, unit: string): string {
  return unit === "DAYS" ? countText(value, "day", "days") : countText(value, "month", "months");
}
