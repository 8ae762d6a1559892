import { useEffect, useRef, useState } from "react";
import { QrCameraScanner } from "./QrCameraScanner";

export const CAMERA_STOPPED_READING = "The camera stopped reading. Turn it off and on again.";
export const CAMERA_BLOCKED =
  "Camera access was blocked. Allow Ombrelin to use the camera in your computer’s privacy settings.";
export const NO_CAMERA = "No camera could be opened on this computer.";

/** A refusal by the user or the system, as the web view reports it. */
function isRefusal(failure: unknown): boolean {
  const name = (failure as { name?: unknown } | null)?.name;
  return name === "NotAllowedError" || name === "PermissionDeniedError";
}

/**
 * Runs the camera reader on `video` while `on` is set; answers the camera's
 * error text (empty when there is none). A camera that cannot start calls
 * `onStop`, so the owner can switch its toggle off.
 */
export function useQrCamera(
  on: boolean,
  video: HTMLVideoElement | null,
  onRead: (text: string) => void,
  onStop: () => void,
): string {
  const [error, setError] = useState("");
  const callbacks = useRef({ onRead, onStop });
  callbacks.current = { onRead, onStop };

  useEffect(() => {
    if (!on || !video) return;
    setError("");
    const controller = new AbortController();
    let stop: (() => void) | null = null;
    new QrCameraScanner(video)
      .start(
        (text) => callbacks.current.onRead(text),
        () => setError(CAMERA_STOPPED_READING),
        controller.signal,
      )
      .then(
        (stopCamera) => {
          if (controller.signal.aborted) stopCamera();
          else stop = stopCamera;
        },
        (failure) => {
          if (controller.signal.aborted) return;
          setError(isRefusal(failure) ? CAMERA_BLOCKED : NO_CAMERA);
          callbacks.current.onStop();
        },
      );
    return () => {
      controller.abort();
      stop?.();
    };
  }, [on, video]);

  return error;
}
