import { Clock } from "lucide-react";
import { useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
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

/** A button that opens an hour list and a five-minute list. */
export function TimePicker({ value, onChange, label, disabled = false }: TimePickerProps) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  const popover = useRef<HTMLDivElement>(null);
  const hourList = useRef<HTMLDivElement>(null);
  const minuteList = useRef<HTMLDivElement>(null);
  const style = usePopoverPosition(open, anchor, popover);
  useDismiss(open, [anchor, popover], () => setOpen(false));
  const [hour, minute] = timeParts(value);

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
          <div ref={popover} className="picker-popover time-popover" role="dialog" aria-label="Choose time" style={style}>
            {list("Hour", hourList, HOURS, hour, (entry) => onChange(`${entry}:${minute}`))}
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
