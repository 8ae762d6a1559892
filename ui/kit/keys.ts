/** What a key handler reads of a press; React's and the DOM's events both fit. */
export interface KeyPress {
  key: string;
  code?: string;
  keyCode?: number;
}

// Some desktops hand the web view a press whose `key` is "Unidentified" (Shift+Tab
// arrives as the keysym ISO_Left_Tab), so the physical key and the legacy key code
// stand in for the name.
const CODE_NAMES: Record<string, string> = {
  Tab: "Tab",
  Enter: "Enter",
  NumpadEnter: "Enter",
  Escape: "Escape",
  Space: " ",
  ArrowUp: "ArrowUp",
  ArrowDown: "ArrowDown",
  ArrowLeft: "ArrowLeft",
  ArrowRight: "ArrowRight",
  PageUp: "PageUp",
  PageDown: "PageDown",
  Home: "Home",
  End: "End",
  Backspace: "Backspace",
  Delete: "Delete",
  Equal: "=",
  Minus: "-",
  Slash: "/",
  NumpadAdd: "+",
  NumpadSubtract: "-",
  NumpadDivide: "/",
};

const KEY_CODE_NAMES: Record<number, string> = {
  8: "Backspace",
  9: "Tab",
  13: "Enter",
  27: "Escape",
  32: " ",
  33: "PageUp",
  34: "PageDown",
  35: "End",
  36: "Home",
  37: "ArrowLeft",
  38: "ArrowUp",
  39: "ArrowRight",
  40: "ArrowDown",
  46: "Delete",
  107: "+",
  109: "-",
  111: "/",
  187: "=",
  189: "-",
  191: "/",
};

function nameOfCode(code: string | undefined): string | null {
  if (!code) return null;
  if (code in CODE_NAMES) return CODE_NAMES[code];
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1].toLowerCase();
  const digit = /^(?:Digit|Numpad)([0-9])$/.exec(code);
  return digit ? digit[1] : null;
}

function nameOfKeyCode(keyCode: number | undefined): string | null {
  if (!keyCode) return null;
  if (keyCode in KEY_CODE_NAMES) return KEY_CODE_NAMES[keyCode];
  if (keyCode >= 48 && keyCode <= 57) return String(keyCode - 48);
  if (keyCode >= 96 && keyCode <= 105) return String(keyCode - 96);
  if (keyCode >= 65 && keyCode <= 90) return String.fromCharCode(keyCode + 32);
  return null;
}

/**
 * The key's standard name ("Tab", "Enter", "ArrowDown", " ", "n", "5"); a
 * letter recognised only by its physical key comes back in lower case.
 */
export function keyName(press: KeyPress): string {
  if (press.key && press.key !== "Unidentified") return press.key;
  return nameOfCode(press.code) ?? nameOfKeyCode(press.keyCode) ?? "Unidentified";
}

export const isKey = (press: KeyPress, name: string) => keyName(press) === name;

export const isTabKey = (press: KeyPress) => isKey(press, "Tab");
export const isEnterKey = (press: KeyPress) => isKey(press, "Enter");
export const isEscapeKey = (press: KeyPress) => isKey(press, "Escape");
