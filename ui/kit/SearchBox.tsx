import { type InputHTMLAttributes, type Ref, useEffect, useImperativeHandle, useRef, useState } from "react";
import { useLatest } from "./useLatest";

/** What the screen holding a search box may do to it. */
export interface SearchBoxHandle {
  focus: () => void;
  /** Empties the box, as if the text had been deleted by hand. */
  clear: () => void;
}

interface SearchBoxProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "defaultValue" | "onChange"> {
  /** Milliseconds without a change before the text is reported; each change restarts the wait. */
  wait: number;
  /** The text, once the wait has passed. */
  onSettled: (text: string) => void;
  /** Every change at once, for what must not wait; a screen that redraws on it costs that per key. */
  onTyped?: (text: string) => void;
  /** The class that sizes the box's place where it is put (a flex share, say); the box fills its place. */
  place?: string;
  ref?: Ref<SearchBoxHandle>;
}

/**
 * A text box whose typing stays its own: a key redraws the box alone, and
 * the screen hears the text once the wait has passed, so a long list or a
 * whole screen is not drawn again (nor its layout read) at every key.
 */
export function SearchBox({ wait, onSettled, onTyped, place, ref, ...input }: SearchBoxProps) {
  const [text, setText] = useState("");
  const box = useRef<HTMLInputElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const settled = useLatest(onSettled);
  const typed = useLatest(onTyped);

  const change = (next: string) => {
    setText(next);
    typed.current?.(next);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => settled.current(next), wait);
  };
  const changeNow = useLatest(change);

  useEffect(() => () => clearTimeout(timer.current), []);
  useImperativeHandle(
    ref,
    () => ({
      focus: () => {
        // A box that has the focus already is not scrolled to by focus(): asked for, it comes into view all the same.
        box.current?.focus();
        box.current?.scrollIntoView?.({ block: "nearest" });
      },
      clear: () => changeNow.current(""),
    }),
    [changeNow],
  );

  // The box lies over its place, out of the flow and contained: a key, and
  // the placeholder going or coming back, lay out the box alone rather than
  // the whole screen.
  return (
    <span className={place ? `search-box ${place}` : "search-box"}>
      <input
        {...input}
        className={input.className ? `${input.className} lays-out-alone` : "lays-out-alone"}
        ref={box}
        value={text}
        onChange={(event) => change(event.target.value)}
      />
    </span>
  );
}
