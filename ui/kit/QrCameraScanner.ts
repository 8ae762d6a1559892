// Reads QR codes from the PC's camera into one video element.

export type StopCamera = () => void;

const ATTEMPT_EVERY_MS = 200;
export const REPEAT_WINDOW_MS = 2500;

/**
 * Passes a text on unless it equals the last one passed on less than
 * `windowMs` ago; a dropped repeat does not restart the window.
 */
export function createRepeatFilter(windowMs: number, now: () => number = Date.now) {
  let last: { text: string; at: number } | null = null;
  return (text: string): boolean => {
    const at = now();
    if (last && last.text === text && at - last.at < windowMs) return false;
    last = { text, at };
    return true;
  };
}

const loadLibrary = () => import("./qrReaderLibrary");

export class QrCameraScanner {
  constructor(
    private readonly video: HTMLVideoElement,
    private readonly now: () => number = Date.now,
  ) {}

  /**
   * Opens the camera and reads codes until the answered stop runs or
   * `signal` aborts. Rejects when no camera can be opened.
   */
  async start(
    onRead: (text: string) => void,
    onError: (error: unknown) => void,
    signal: AbortSignal,
  ): Promise<StopCamera> {
    const library = await loadLibrary();
    if (signal.aborted) return () => {};
    const devices = typeof navigator === "undefined" ? undefined : navigator.mediaDevices;
    if (!devices?.getUserMedia) throw new Error("This web view has no camera interface.");
    const stream = await devices.getUserMedia({ video: { facingMode: { ideal: "environment" } }, audio: false });

    const video = this.video;
    let stopped = false;
    let controls: { stop: () => void } | null = null;
    const stop = () => {
      if (stopped) return;
      stopped = true;
      signal.removeEventListener("abort", stop);
      controls?.stop();
      for (const track of stream.getTracks()) track.stop();
      if (video.srcObject === stream) video.srcObject = null;
    };
    // Aborted while the camera was starting: release it at once.
    if (signal.aborted) {
      stop();
      return stop;
    }
    signal.addEventListener("abort", stop);

    const passes = createRepeatFilter(REPEAT_WINDOW_MS, this.now);
    try {
      const running = await library.createReader(ATTEMPT_EVERY_MS).decodeFromStream(stream, video, (result, error) => {
        if (stopped) return;
        if (result) {
          const text = result.getText();
          if (passes(text)) onRead(text);
        } else if (error && !library.isQuietFailure(error)) {
          onError(error);
        }
      });
      if (stopped) running.stop();
      else controls = running;
    } catch (failure) {
      stop();
      throw failure;
    }
    return stop;
  }
}
