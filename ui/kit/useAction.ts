import { useCallback, useEffect, useState } from "react";
import { errorText } from "./errorText";
import { actionEnded, actionStarted, actionsSettled } from "./focusKeeper";

/** Runs one action at a time for a screen: `busy` while it runs, its failure in `error`. */
export function useAction() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const run = useCallback(async <T,>(action: () => Promise<T>): Promise<T | undefined> => {
    actionStarted();
    setBusy(true);
    setError("");
    try {
      return await action();
    } catch (failure) {
      setError(errorText(failure));
      return undefined;
    } finally {
      actionEnded();
      setBusy(false);
    }
  }, []);
  // Once the screen shows the action over, a button it disabled for good hands the focus on.
  useEffect(() => {
    if (!busy) actionsSettled();
  }, [busy]);
  return { busy, error, setError, run };
}
