import { afterEach, describe, expect, test } from "vitest";
import { revealWithFocus } from "./reveal";

afterEach(() => {
  document.body.innerHTML = "";
});

/** A dialog body 300 px high at the top of the window, scrolled to `top`, holding a field and a message at the given places. */
function layout(top: number, fieldAt: [number, number], messageAt: [number, number]) {
  const body = document.createElement("div");
  body.style.overflowY = "auto";
  const field = document.createElement("input");
  const message = document.createElement("div");
  body.append(field, message);
  document.body.append(body);
  Object.defineProperty(body, "scrollHeight", { value: 2000 });
  Object.defineProperty(body, "clientHeight", { value: 300 });
  body.scrollTop = top;
  body.getBoundingClientRect = () => new DOMRect(0, 0, 500, 300);
  // Places are in the body's content; the window sees them less what is scrolled.
  const at = ([from, to]: [number, number]) => () => new DOMRect(0, from - body.scrollTop, 200, to - from);
  field.getBoundingClientRect = at(fieldAt);
  message.getBoundingClientRect = at(messageAt);
  field.focus();
  return { body, field, message };
}

describe("a refusal shown with the focus in a field", () => {
  test.each([
    ["both already in view: nothing moves", 0, [100, 140], [200, 240], 0],
    ["the message below the view, both fit: scrolled just enough to show it, the field still in view", 0, [200, 240], [400, 440], 148],
    ["the message above the view, both fit: scrolled up to it, the field still in view", 500, [600, 640], [420, 460], 412],
    ["too far apart to fit: the field stays in view, the message does not take its place", 0, [100, 140], [900, 940], 0],
    ["too far apart, the field out of view: the field is brought in", 0, [500, 540], [900, 940], 248],
  ] as const)("%s", (_, top, fieldAt, messageAt, expected) => {
    const { body, message } = layout(top, [...fieldAt], [...messageAt]);
    revealWithFocus(message);
    expect(body.scrollTop).toBe(expected);
  });

  test.each([
    ["the label above the view: scrolled up to it, the message still in view", 300, [280, 360], [370, 400], 272],
    ["the label and message below the view: the whole field box brought in", 0, [250, 330], [330, 360], 68],
  ] as const)("a field inside its field box, %s", (_, top, boxAt, messageAt, expected) => {
    const { body, field, message } = layout(top, [boxAt[1] - 40, boxAt[1]], [...messageAt]);
    const box = document.createElement("label");
    box.className = "field";
    body.prepend(box);
    box.append(field, message);
    box.getBoundingClientRect = () => new DOMRect(0, boxAt[0] - body.scrollTop, 200, messageAt[1] - boxAt[0]);
    field.focus();
    revealWithFocus(message);
    expect(body.scrollTop).toBe(expected);
  });
});
