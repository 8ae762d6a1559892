import { Clock } from "lucide-react";
import { type KeyboardEvent, useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { wrapTab } from "./focus";
import { keyName } from "./keys";
import { useDismiss } from "./useDismiss";
import { usePopoverPosition } from "./usePopoverPosition";
import "./pickers.css";

interface TimePickerProps {
  /** "HH:MM". */
  value: string;
  onChange: (value: string) => void;
  label?: string;
  disabled?: boolean;
}

const pad = (value: number) => String(value).padStart(2, "0");
const HOURS = Array.from({ length: 24 }, (_, hour) => pad(hour));
const MINUTES = Array.from({ length: 12 }, (_, step) => pad(step * 5));

/** Hour and minute of a value; a missing part counts as "00". */
export function timeParts(value: string): [string, string] {
  const [hour, minute] = value.split(":");
  return [hour || "00", minute || "00"];
}

function centreSelected(list: HTMLElement | null) {
  const selected = list?.querySelector<HTMLElement>('[aria-selected="true"]');
  if (!list || !selected) return;
  list.scrollTop = selected.offsetTop - list.clientHeight / 2 + selected.offsetHeight / 2;
}

// How far each key moves the focus within a list, given its length.
const LIST_MOVES: Record<string, (index: number, count: number) => number> = {
  ArrowUp: (index) => index - 1,
  ArrowDown: (index) => index + 1,
  PageUp: (index) => index - 6,
  PageDown: (index) => index + 6,
  Home: () => 0,
  End: (_, count) => count - 1,
};

const optionsOf = (list: Element) => Array.from(list.querySelectorAll<HTMLButtonElement>('[role="option"]'));

/** Up, Down, Page Up, Page Down, Home and End move through a list; Left and Right go to the other list. */
function moveInList(event: KeyboardEvent<HTMLElement>, lists: (HTMLElement | null)[]) {
  const key = keyName(event);
  const list = lists.find((candidate) => candidate?.contains(event.target as Node));
  if (!list) return;
  const options = optionsOf(list);
  const index = options.indexOf(event.target as HTMLButtonElement);
  const move = LIST_MOVES[key];
  if (move) {
    event.preventDefault();
    options[Math.max(0, Math.min(options.length - 1, move(index, options.length)))]?.focus();
  } else if (key === "ArrowLeft" || key === "ArrowRight") {
    const other = lists[(lists.indexOf(list) + (key === "ArrowRight" ? 1 : lists.length - 1)) % lists.length];
    if (!other || other === list) return;
    event.preventDefault();
    focusChosen(other);
  }
}

/** The list's chosen entry takes the focus, else its first. */
function focusChosen(list: HTMLElement | null) {
  if (!list) return;
  (list.querySelector<HTMLElement>('[aria-selected="true"]') ?? optionsOf(list)[0])?.focus();
}

/** A button that opens an hour list and a five-minute list. */
export function TimePicker({ value, onChange, label, disabled = false }: TimePickerProps) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  const popover = useRef<HTMLDivElement>(null);
  const hourList = useRef<HTMLDivElement>(null);
  const minuteList = useRef<HTMLDivElement>(null);
  const style = usePopoverPosition(open, anchor, popover);
  const close = () => {
    // Escape inside the lists hands the keyboard back to the button; a click elsewhere keeps its own focus.
    if (popover.current?.contains(document.activeElement)) anchor.current?.focus();
    setOpen(false);
  };
  useDismiss(open, [anchor, popover], close);
  const placed = style.visibility !== "hidden";
  const [hour, minute] = timeParts(value);

  // A hidden popover cannot take the focus, so the hour is focused once it has been placed.
  useEffect(() => {
    if (open && placed) focusChosen(hourList.current);
  }, [open, placed]);

  useLayoutEffect(() => {
    if (!open) return;
    centreSelected(hourList.current);
    centreSelected(minuteList.current);
  }, [open]);

  const list = (name: string, ref: typeof hourList, entries: string[], selected: string, choose: (entry: string) => void) => (
    <div className="time-column">
      <span className="time-column-title" aria-hidden="true">
        {name}
      </span>
      <div ref={ref} className="time-list" role="listbox" aria-label={name}>
        {entries.map((entry) => (
          <button
            key={entry}
            type="button"
            role="option"
            aria-selected={entry === selected}
            // One stop per list: Tab goes from the hours to the minutes, the arrows within a list.
            tabIndex={entry === (entries.includes(selected) ? selected : entries[0]) ? 0 : -1}
            className={entry === selected ? "time-option selected" : "time-option"}
            onClick={() => choose(entry)}
          >
            {entry}
          </button>
        ))}
      </div>
    </div>
  );

  return (
    <>
      <button
        ref={anchor}
        type="button"
        className="picker-button picker-time"
        aria-label={label ? `${label}: ${value}` : undefined}
        aria-haspopup="dialog"
        aria-expanded={open}
        disabled={disabled}
        onClick={() => setOpen(!open)}
      >
        <Clock size={16} aria-hidden="true" />
        <span>{value}</span>
      </button>
      {open &&
        createPortal(
          <div
            ref={popover}
            className="picker-popover time-popover"
            role="dialog"
            aria-label="Choose time"
            style={style}
            onKeyDown={(event) => {
              wrapTab(event, event.currentTarget);
              moveInList(event, [hourList.current, minuteList.current]);
            }}
          >
            {list("Hour", hourList, HOURS, hour, (entry) => {
              onChange(`${entry}:${minute}`);
              // The hour is half of the choice: the minutes come next.
              requestAnimationFrame(() => focusChosen(minuteList.current));
            })}
            {list("Minute", minuteList, MINUTES, minute, (entry) => {
              onChange(`${hour}:${entry}`);
              setOpen(false);
              anchor.current?.focus();
            })}
          </div>,
          document.body,
        )}
    </>
  );
}
