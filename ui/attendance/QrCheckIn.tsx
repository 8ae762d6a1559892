import { Camera, CameraOff, QrCode } from "lucide-react";
import { type FormEvent, memo, useEffect, useRef, useState } from "react";
import { Alert, useAction, useToast } from "../kit";
import { useQrCamera } from "../kit/useQrCamera";
import { toastCheckIn } from "./checkInToast";
import { attendanceApi } from "./api";

/**
 * Card check-in: a keyboard-emulating QR scanner types the code and Enter,
 * or the card is held up to the camera.
 */
// Drawn beside the live list, which every punch draws again: the form is left alone.
export const QrCheckIn = memo(function QrCheckIn({ onCheckedIn }: { onCheckedIn: () => void }) {
  const [code, setCode] = useState("");
  const [camera, setCamera] = useState(false);
  const [video, setVideo] = useState<HTMLVideoElement | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const action = useAction();
  const toast = useToast();
  // What the camera reads is checked in directly, not through the field.
  const cameraError = useQrCamera(camera, video, (text) => void submit(text), () => setCamera(false));

  useEffect(() => field.current?.focus({ preventScroll: true }), []);

  async function submit(text: string) {
    const trimmed = text.trim();
    if (!trimmed) return;
    const punch = await action.run(() => attendanceApi.qrCheckIn(trimmed));
    setCode("");
    // The next card can be scanned without touching the mouse.
    requestAnimationFrame(() => field.current?.focus({ preventScroll: true }));
    if (punch) {
      toastCheckIn(toast, punch.memberName ?? "", punch.accessStatus);
      onCheckedIn();
    }
  }

  function onSubmit(event: FormEvent) {
    event.preventDefault();
    void submit(code);
  }

  return (
    <form className="card att-form" onSubmit={onSubmit}>
      <div className="att-form-head">
        <h2 className="card-title">
          <QrCode size={18} aria-hidden="true" /> QR card check-in
        </h2>
        <button
          type="button"
          className="button button-small"
          aria-pressed={camera}
          onClick={() => setCamera((on) => !on)}
        >
          {camera ? <CameraOff size={14} aria-hidden="true" /> : <Camera size={14} aria-hidden="true" />}
          {camera ? " Stop camera" : " Use camera"}
        </button>
      </div>
      <p className="muted">Scan the member card with a QR scanner, or hold it up to the camera.</p>
      {camera && <video ref={setVideo} className="att-camera" muted playsInline />}
      <input
        ref={field}
        className="input mono"
        aria-label="Card code"
        placeholder="Scan or type the card code, e.g. MRM-3F9A0C12BE"
        value={code}
        disabled={action.busy}
        onChange={(event) => setCode(event.target.value)}
      />
      <Alert tone="danger">{action.error || cameraError}</Alert>
    </form>
  );
});
