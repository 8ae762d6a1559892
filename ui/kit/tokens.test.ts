import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, test } from "vitest";

// The colour pairs the screens draw text with, read from the token sheet:
// each must keep 4.5:1 in both themes, a tinted badge over every surface it
// sits on and hero text over both ends of its gradient.

const sheet = readFileSync(resolve(__dirname, "tokens.css"), "utf8");

function themeBlock(selector: string): string {
  const start = sheet.indexOf(`${selector} {`);
  expect(start, `${selector} in tokens.css`).toBeGreaterThanOrEqual(0);
  return sheet.slice(start, sheet.indexOf("\n}", start));
}

const themes = { light: themeBlock(":root"), dark: themeBlock(':root[data-theme="dark"]') };
type Theme = keyof typeof themes;
type Rgba = [number, number, number, number];

function token(theme: Theme, name: string): Rgba {
  const value = new RegExp(`--${name}:\\s*([^;]+);`).exec(themes[theme])?.[1].trim();
  if (!value) throw new Error(`--${name} is not set in the ${theme} theme`);
  if (/^#[0-9a-f]{6}$/i.test(value)) return [1, 3, 5].map((at) => parseInt(value.slice(at, at + 2), 16)).concat(1) as Rgba;
  const parts = /^rgba?\(([^)]+)\)$/.exec(value)?.[1].split(",").map(Number);
  if (!parts || parts.length < 3) throw new Error(`--${name} is not a colour: ${value}`);
  return [parts[0], parts[1], parts[2], parts[3] ?? 1];
}

const over = (top: Rgba, below: Rgba): Rgba => [0, 1, 2].map((i) => top[i] * top[3] + below[i] * (1 - top[3])).concat(1) as Rgba;

function luminance([r, g, b]: Rgba): number {
  const channel = (value: number) => {
    const c = value / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

function contrast(a: Rgba, b: Rgba): number {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

describe("contrast ratio", () => {
  test.each([
    ["#ffffff", "#000000", 21],
    ["#777777", "#ffffff", 4.48],
    ["#595959", "#ffffff", 7.0],
  ])("%s on %s is %d:1", (fore, back, wanted) => {
    const rgba = (hex: string): Rgba => [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16)).concat(1) as Rgba;
    expect(contrast(rgba(fore), rgba(back))).toBeCloseTo(wanted, 1);
  });
});

const SURFACES = ["card-a", "card-b", "bg", "panel", "well"];
const BADGE_TONES = ["neutral", "success", "warning", "danger", "info"];

// [where it shows, text token, surface token, tint laid over the surface]
const PAIRS: [string, string, string, string | null][] = [
  ...["hero-a", "hero-b"].flatMap((end) => [
    [`hero title on ${end}`, "hero-text", end, null] as [string, string, string, null],
    [`hero caption, sign-in eyebrow and product name on ${end}`, "hero-sub", end, null] as [string, string, string, null],
  ]),
  ...BADGE_TONES.flatMap((tone) =>
    SURFACES.map((surface) => [`${tone} badge on ${surface}`, tone, surface, `${tone}-soft`] as [string, string, string, string]),
  ),
  ...SURFACES.map((surface) => [`body text on ${surface}`, "text", surface, null] as [string, string, string, null]),
  ...SURFACES.map((surface) => [`muted text on ${surface}`, "text-3", surface, null] as [string, string, string, null]),
  ["a refused field's red border on the input", "danger", "input-bg", null],
];

describe.each(["light", "dark"] as Theme[])("the %s theme keeps text readable", (theme) => {
  test.each(PAIRS)("%s", (_where, text, surface, tint) => {
    const below = token(theme, surface);
    const back = tint ? over(token(theme, tint), below) : below;
    expect(contrast(token(theme, text), back)).toBeGreaterThanOrEqual(4.5);
  });
});
