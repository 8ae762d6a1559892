import { useCallback, useEffect, useRef } from "react";

// The open forms, each with whether something was typed into it since it opened.
const openForms = new Set<{ typed: boolean }>();

/** Whether an open form holds what the person typed and has not saved or cancelled. */
export function hasTypedWork(): boolean {
  for (const form of openForms) if (form.typed) return true;
  return false;
}

/**
 * Counts a form as open while the calling component is shown; the answered
 * function marks it as typed into (a form's input events). Closing the form,
 * by saving or cancelling, is the person's say and ends it.
 */
export function useTypedWork(): () => void {
  const form = useRef({ typed: false });
  useEffect(() => {
    const entry = form.current;
    openForms.add(entry);
    return () => {
      openForms.delete(entry);
      entry.typed = false;
    };
  }, []);
  return useCallback(() => {
    form.current.typed = true;
  }, []);
}
