import { describe, expect, test } from "vitest";
import { isEnterKey, isEscapeKey, isTabKey, keyName, type KeyPress } from "./keys";

describe("keyName", () => {
  test.each<[string, KeyPress, string]>([
    ["a named key as the browser reports it", { key: "Tab", code: "Tab", keyCode: 9 }, "Tab"],
    ["Shift+Tab delivered as ISO_Left_Tab", { key: "Unidentified", code: "Tab", keyCode: 9 }, "Tab"],
    ["an unnamed key with only its key code", { key: "Unidentified", code: "", keyCode: 9 }, "Tab"],
    ["an empty name falls back too", { key: "", code: "Enter", keyCode: 13 }, "Enter"],
    ["the keypad's Enter", { key: "Unidentified", code: "NumpadEnter", keyCode: 13 }, "Enter"],
    ["Escape by its code", { key: "Unidentified", code: "Escape" }, "Escape"],
    ["an arrow by its code", { key: "Unidentified", code: "ArrowDown", keyCode: 40 }, "ArrowDown"],
    ["an arrow by its key code", { key: "Unidentified", keyCode: 38 }, "ArrowUp"],
    ["Page Down by its key code", { key: "Unidentified", keyCode: 34 }, "PageDown"],
    ["Space by its code", { key: "Unidentified", code: "Space", keyCode: 32 }, " "],
    ["a letter by its code, in lower case", { key: "Unidentified", code: "KeyN", keyCode: 78 }, "n"],
    ["a letter by its key code, in lower case", { key: "Unidentified", keyCode: 70 }, "f"],
    ["a digit by its code", { key: "Unidentified", code: "Digit5", keyCode: 53 }, "5"],
    ["a keypad digit by its key code", { key: "Unidentified", keyCode: 101 }, "5"],
    ["punctuation by its code", { key: "Unidentified", code: "Slash", keyCode: 191 }, "/"],
    ["the reported name wins over the physical key (another layout)", { key: "z", code: "KeyY", keyCode: 90 }, "z"],
    ["nothing to go by", { key: "Unidentified", code: "", keyCode: 0 }, "Unidentified"],
  ])("%s", (_, press, name) => {
    expect(keyName(press)).toBe(name);
  });
});

describe("the named tests", () => {
  test.each<[KeyPress, boolean, boolean, boolean]>([
    [{ key: "Tab" }, true, false, false],
    [{ key: "Unidentified", code: "Tab", keyCode: 9 }, true, false, false],
    [{ key: "Unidentified", code: "Enter", keyCode: 13 }, false, true, false],
    [{ key: "Escape" }, false, false, true],
    [{ key: "t", code: "KeyT", keyCode: 84 }, false, false, false],
  ])("%o: Tab %s, Enter %s, Escape %s", (press, tab, enter, escape) => {
    expect([isTabKey(press), isEnterKey(press), isEscapeKey(press)]).toEqual([tab, enter, escape]);
  });
});
