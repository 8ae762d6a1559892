import { CalendarDays, ChevronLeft, ChevronRight } from "lucide-react";
import { type KeyboardEvent, useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { addDays, addMonths, firstOfMonth, monthGrid, outOfRange, textToDate, withMonth } from "./calendar";
import { todayText } from "./dates";
import { wrapTab } from "./focus";
import { keyName } from "./keys";
import { dateTimeFormat, formatDate } from "./format";
import { useDismiss } from "./useDismiss";
import { usePopoverPosition } from "./usePopoverPosition";
import "./pickers.css";

interface DatePickerProps {
  /** "YYYY-MM-DD", or "" for none. */
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  min?: string;
  max?: string;
  clearable?: boolean;
  label?: string;
  id?: string;
  /** The month shown when opening without a value. */
  openTo?: string;
}

// A known Sunday, for the weekday names.
const SUNDAY = new Date(2023, 0, 1);
const weekdayNames = () =>
  Array.from({ length: 7 }, (_, day) =>
    dateTimeFormat({ weekday: "narrow" }).format(
      new Date(SUNDAY.getFullYear(), 0, SUNDAY.getDate() + day),
    ),
  );
const monthNames = () =>
  Array.from({ length: 12 }, (_, month) => dateTimeFormat({ month: "long" }).format(new Date(2023, month, 1)));
const fullDate = (text: string) => dateTimeFormat({ dateStyle: "full" }).format(textToDate(text)!);

const KEY_MOVES: Record<string, (text: string) => string> = {
  ArrowLeft: (text) => addDays(text, -1),
  ArrowRight: (text) => addDays(text, 1),
  ArrowUp: (text) => addDays(text, -7),
  ArrowDown: (text) => addDays(text, 7),
  PageUp: (text) => addMonths(text, -1),
  PageDown: (text) => addMonths(text, 1),
};

/** A button that opens a month calendar for choosing one date. */
export function DatePicker({
  value,
  onChange,
  placeholder = "Choose a date",
  min,
  max,
  clearable = false,
  label,
  id,
  openTo,
}: DatePickerProps) {
  const [open, setOpen] = useState(false);
  const [cursor, setCursor] = useState(todayText());
  const focusDay = useRef(false);
  const anchor = useRef<HTMLButtonElement>(null);
  const popover = useRef<HTMLDivElement>(null);
  const style = usePopoverPosition(open, anchor, popover);
  const close = () => {
    // Escape inside the calendar hands the keyboard back to its button; a click elsewhere keeps its own focus.
    if (popover.current?.contains(document.activeElement)) anchor.current?.focus();
    setOpen(false);
  };
  useDismiss(open, [anchor, popover], close);
  const placed = style.visibility !== "hidden";

  const today = todayText();
  const shown = textToDate(value) ? value : "";

  const toggle = () => {
    if (!open) {
      setCursor(shown || (textToDate(openTo) ? openTo! : today));
      focusDay.current = true;
    }
    setOpen(!open);
  };

  // A hidden popover cannot take the focus, so the day is focused once it has been placed.
  useEffect(() => {
    if (!open || !placed || !focusDay.current) return;
    focusDay.current = false;
    popover.current?.querySelector<HTMLButtonElement>(`[data-date="${cursor}"]`)?.focus();
  }, [open, placed, cursor]);

  const choose = (text: string) => {
    onChange(text);
    setOpen(false);
    anchor.current?.focus();
  };

  const onGridKey = (event: KeyboardEvent) => {
    const move = KEY_MOVES[keyName(event)];
    if (!move) return;
    event.preventDefault();
    const next = move(cursor);
    focusDay.current = true;
    // Disabled days cannot hold the focus, so the keys stop at the limits.
    setCursor(min && next < min ? min : max && next > max ? max : next);
  };

  const cursorDate = textToDate(cursor)!;
  const latestYear = textToDate(max)?.getFullYear() ?? new Date().getFullYear() + 10;
  const earliestYear = textToDate(min)?.getFullYear() ?? new Date().getFullYear() - 100;
  const years = Array.from({ length: Math.max(0, latestYear - earliestYear + 1) }, (_, index) => latestYear - index);
  const days = monthGrid(cursor);

  return (
    <>
      <button
        ref={anchor}
        id={id}
        type="button"
        className="picker-button"
        aria-label={label ? `${label}: ${shown ? formatDate(shown) : "not set"}` : undefined}
        aria-haspopup="dialog"
        aria-expanded={open}
        onClick={toggle}
      >
        <CalendarDays size={16} aria-hidden="true" />
        <span className={shown ? undefined : "picker-placeholder"}>{shown ? formatDate(shown) : placeholder}</span>
      </button>
      {open &&
        createPortal(
          <div
            ref={popover}
            className="picker-popover date-popover"
            role="dialog"
            aria-label="Choose date"
            style={style}
            onKeyDown={(event) => wrapTab(event, event.currentTarget)}
          >
            <div className="date-head">
              <button
                type="button"
                className="icon-button"
                aria-label="Previous month"
                onClick={() => setCursor(firstOfMonth(cursor, -1))}
              >
                <ChevronLeft size={18} aria-hidden="true" />
              </button>
              <select
                className="input"
                aria-label="Month"
                value={cursorDate.getMonth()}
                onChange={(event) => setCursor(withMonth(cursor, cursorDate.getFullYear(), Number(event.target.value)))}
              >
                {monthNames().map((name, month) => (
                  <option key={name} value={month}>
                    {name}
                  </option>
                ))}
              </select>
              <select
                className="input"
                aria-label="Year"
                value={cursorDate.getFullYear()}
                onChange={(event) => setCursor(withMonth(cursor, Number(event.target.value), cursorDate.getMonth()))}
              >
                {years.map((year) => (
                  <option key={year} value={year}>
                    {year}
                  </option>
                ))}
              </select>
              <button
                type="button"
                className="icon-button"
                aria-label="Next month"
                onClick={() => setCursor(firstOfMonth(cursor, 1))}
              >
                <ChevronRight size={18} aria-hidden="true" />
              </button>
            </div>
            <div className="date-grid" onKeyDown={onGridKey}>
              {weekdayNames().map((name, day) => (
                <span key={day} className="date-weekday" aria-hidden="true">
                  {name}
                </span>
              ))}
              {days.map((day) => {
                const classes = ["date-day"];
                if (day.slice(0, 7) !== cursor.slice(0, 7)) classes.push("outside");
                if (day === today) classes.push("today");
                if (day === shown) classes.push("selected");
                return (
                  <button
                    key={day}
                    type="button"
                    className={classes.join(" ")}
                    data-date={day}
                    aria-label={fullDate(day)}
                    aria-pressed={day === shown}
                    tabIndex={day === cursor ? 0 : -1}
                    disabled={outOfRange(day, min, max)}
                    onClick={() => choose(day)}
                  >
                    {Number(day.slice(8))}
                  </button>
                );
              })}
            </div>
            <div className="picker-foot">
              <button
                type="button"
                className="button button-ghost button-small"
                disabled={outOfRange(today, min, max)}
                onClick={() => choose(today)}
              >
                Today
              </button>
              {clearable && shown && (
                <button type="button" className="button button-ghost button-small" onClick={() => choose("")}>
                  Clear
                </button>
              )}
            </div>
          </div>,
          document.body,
        )}
    </>
  );
}
