import { useLayoutEffect, useRef } from "react";

// Handlers change on every render; timers and listeners call the newest one
// without being set up again.
export function useLatest<T>(value: T) {
  const ref = useRef(value);
  useLayoutEffect(() => {
    ref.current = value;
  });
  return ref;
}
