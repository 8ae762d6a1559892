import { useRef, useState } from "react";
import { errorText } from "./errorText";

/**
 * A hidden file input that turns the chosen image into a data URL through
 * `prepare` and hands it on; `failed` is shown when the failure says nothing.
 */
export function useImageChooser(prepare: (file: File) => Promise<string>, onChange: (value: string) => void, failed: string) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const input = useRef<HTMLInputElement>(null);

  const onFile = async (file: File | undefined) => {
    // Cleared so the same file can be chosen again.
    if (input.current) input.current.value = "";
    if (!file) return;
    setError("");
    setBusy(true);
    try {
      onChange(await prepare(file));
    } catch (failure) {
      const message = failure instanceof Error || typeof failure === "string" ? errorText(failure) : "";
      setError(message || failed);
    } finally {
      setBusy(false);
    }
  };

  return { busy, error, input, choose: () => input.current?.click(), onFile };
}
