import { describe, expect, test } from "vitest";
import { appStyleSheets } from "./testStyles";

// All stylesheets share one page, so a class styled by two areas takes the
// rules of both. Each class belongs to one area (the first folder under ui/);
// the kit's own classes may be adjusted in context by any area.

/** The classes a stylesheet styles: the first class of each compound; later ones (`.nav-item.active`) are its states. */
function styledClasses(css: string): Set<string> {
  const classes = new Set<string>();
  const text = css.replace(/\/\*[\s\S]*?\*\//g, "");
  for (const match of text.matchAll(/([^{};]*)\{/g)) {
    const prelude = match[1].trim();
    if (prelude === "" || prelude.startsWith("@")) continue;
    // Inside :not(), :is() and attribute tests a class is only looked at.
    let selectors = prelude;
    while (/\([^()]*\)|\[[^[\]]*\]/.test(selectors)) selectors = selectors.replace(/\([^()]*\)|\[[^[\]]*\]/g, "");
    for (const compound of selectors.split(/[\s,>+~]+/)) {
      const first = /\.(-?[_a-zA-Z][\w-]*)/.exec(compound);
      if (first) classes.add(first[1]);
    }
  }
  return classes;
}

const areaOf = (path: string) => path.split("/")[0];

/** Each class styled by more than one area, with the sheets that style it. */
function sharedClasses(sheets: { path: string; text: string }[]): Record<string, string[]> {
  const kitClasses = new Set(sheets.filter((sheet) => areaOf(sheet.path) === "kit").flatMap((sheet) => [...styledClasses(sheet.text)]));
  const sheetsByClass = new Map<string, string[]>();
  for (const sheet of sheets) {
    if (areaOf(sheet.path) === "kit") continue;
    for (const name of styledClasses(sheet.text)) {
      if (kitClasses.has(name)) continue;
      sheetsByClass.set(name, [...(sheetsByClass.get(name) ?? []), sheet.path]);
    }
  }
  return Object.fromEntries(
    [...sheetsByClass].filter(([, paths]) => new Set(paths.map(areaOf)).size > 1).map(([name, paths]) => [name, paths]),
  );
}

describe("style scope", () => {
  test.each([
    [".a-box { }", ["a-box"]],
    [".nav-item.active:hover { }", ["nav-item"]],
    [".card .title, .list > .row + .row { }", ["card", "title", "list", "row"]],
    [".button:not(.button-ghost)[data-x='.y'] { }", ["button"]],
    ["@media (max-width: 900px) { .wide .cell { } }", ["wide", "cell"]],
    ["/* .old { } */ @keyframes spin { from { } 50% { } }", []],
  ])("%s styles %j", (css, expected) => {
    expect([...styledClasses(css)].sort()).toEqual([...expected].sort());
  });

  test("a class styled by two areas is found; the kit's classes and one area's own sheets are not", () => {
    const sheets = [
      { path: "kit/kit.css", text: ".button { } .muted { }" },
      { path: "admin/settings/settings.css", text: ".logo-box { } .card .muted { } .settings-only { }" },
      { path: "admin/audit/audit.css", text: ".settings-only { }" },
      { path: "payments/designer/designer.css", text: ".logo-picker .logo-box { } .pay .button { }" },
    ];
    expect(sharedClasses(sheets)).toEqual({ "logo-box": ["admin/settings/settings.css", "payments/designer/designer.css"] });
  });

  test("no class of the interface is styled by two areas", () => {
    expect(sharedClasses(appStyleSheets())).toEqual({});
  });
});
