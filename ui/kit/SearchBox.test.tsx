import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createRef } from "react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { SearchBox, type SearchBoxHandle } from "./SearchBox";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

test("the text is reported once the wait passes without a change; clear empties it like typing; nothing comes after the box goes", () => {
  const settled = vi.fn();
  const typed = vi.fn();
  const handle = createRef<SearchBoxHandle>();
  const { unmount } = render(<SearchBox ref={handle} aria-label="Find" wait={200} onSettled={settled} onTyped={typed} />);
  const box = screen.getByRole("textbox", { name: "Find" }) as HTMLInputElement;

  for (const text of ["a", "ab", "abc"]) {
    fireEvent.change(box, { target: { value: text } });
    act(() => vi.advanceTimersByTime(199));
  }
  expect(typed.mock.calls).toEqual([["a"], ["ab"], ["abc"]]);
  expect(settled).not.toHaveBeenCalled();
  act(() => vi.advanceTimersByTime(1));
  expect(settled.mock.calls).toEqual([["abc"]]);

  act(() => {
    handle.current!.clear();
    handle.current!.focus();
  });
  expect(box.value).toBe("");
  expect(document.activeElement).toBe(box);
  expect(typed).toHaveBeenLastCalledWith("");
  act(() => vi.advanceTimersByTime(200));
  expect(settled).toHaveBeenLastCalledWith("");

  fireEvent.change(box, { target: { value: "late" } });
  unmount();
  act(() => vi.advanceTimersByTime(1000));
  expect(settled).toHaveBeenCalledTimes(2);
});

test("asked for the focus it already has, the box still comes into view", () => {
  const handle = createRef<SearchBoxHandle>();
  render(<SearchBox ref={handle} aria-label="Find" wait={200} onSettled={() => {}} />);
  const box = screen.getByRole("textbox", { name: "Find" });
  const reveal = vi.fn();
  box.scrollIntoView = reveal;
  box.focus();
  act(() => handle.current!.focus());
  expect(document.activeElement).toBe(box);
  expect(reveal).toHaveBeenCalledWith({ block: "nearest" });
});
