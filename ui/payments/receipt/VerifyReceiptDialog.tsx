import { Camera, CameraOff, CircleAlert, CircleCheck, CircleX, Search } from "lucide-react";
import { type FormEvent, useEffect, useRef, useState } from "react";
import { Alert, formatAmount, formatDateTime, methodLabels, Modal, type ReceiptView, useAction, type VerifyResult, WholeDates } from "../../kit";
import { useQrCamera } from "../../kit/useQrCamera";
import { type OutcomeIcon, verifyOutcomes } from "./verifyOutcomes";
import { paymentsApi } from "../api";
import "./receipt.css";


interface VerifyReceiptDialogProps {
  onClose: () => void;
  /** Opens the receipt of this payment; without it there is no "Open receipt". */
  onOpen?: (paymentId: string) => void;
}

const icons: Record<OutcomeIcon, typeof CircleCheck> = {
  check: CircleCheck,
  cross: CircleX,
  exclamation: CircleAlert,
};

function Facts({ receipt }: { receipt: ReceiptView }) {
  const rows: [string, React.ReactNode][] = [
    ["Receipt", <span className="verify-mono receipt-no">{receipt.receiptNo}</span>],
    ["Amount", formatAmount(receipt.amount, receipt.currency)],
    [
      "Member",
      <>
        {receipt.member.name} <span className="muted">{receipt.member.code}</span>
      </>,
    ],
    ["Paid on", formatDateTime(receipt.paidAt)],
    ["Description", <WholeDates text={receipt.description} />],
    ["Method", receipt.method ? (methodLabels[receipt.method] ?? receipt.method) : "—"],
  ];
  if (receipt.voidReason) rows.push(["Void reason", receipt.voidReason]);
  return (
    <dl className="verify-facts">
      {rows.map(([label, value]) => (
        <div key={label}>
          <dt>{label}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

function ResultPanel({ result }: { result: VerifyResult }) {
  const info = verifyOutcomes[result.outcome] ?? verifyOutcomes.NOT_FOUND;
  const Icon = icons[info.icon];
  return (
    <section className={`verify-result verify-${info.tone}`} role="status" aria-live="polite">
      <div className="verify-outcome">
        <Icon size={22} aria-hidden="true" />
        <div>
          <div className="verify-title">{info.title}</div>
          <div className="verify-message">{info.message}</div>
        </div>
      </div>
      {result.receipt && <Facts receipt={result.receipt} />}
    </section>
  );
}

/** Checks a paper receipt by its QR code (scanner or camera) or its number. */
export function VerifyReceiptDialog({ onClose, onOpen }: VerifyReceiptDialogProps) {
  const [code, setCode] = useState("");
  const [camera, setCamera] = useState(false);
  const [video, setVideo] = useState<HTMLVideoElement | null>(null);
  const [result, setResult] = useState<VerifyResult | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const action = useAction();

  async function check(text: string) {
    if (!text.trim()) return;
    const answer = await action.run(() => paymentsApi.verifyReceipt(text));
    if (answer) {
      setResult(answer);
      setCamera(false);
      setCode("");
    }
  }

  const cameraError = useQrCamera(camera, video, (text) => void check(text), () => setCamera(false));

  // The field takes the focus on opening and after every check, so a scanner
  // that types a code and Enter checks one receipt after another.
  useEffect(() => {
    if (!action.busy) field.current?.focus({ preventScroll: true });
  }, [action.busy]);

  function onSubmit(event: FormEvent) {
    event.preventDefault();
    void check(code);
  }

  const openable = result?.receipt && onOpen ? result.receipt : null;
  const footer = (
    <>
      {openable && (
        <button type="button" className="button button-ghost verify-open" onClick={() => onOpen?.(openable.paymentId)}>
          Open receipt
        </button>
      )}
      <button type="button" className="button button-primary" onClick={onClose}>
        Done
      </button>
    </>
  );

  return (
    <Modal title="Verify a receipt" onClose={onClose} footer={footer}>
      <form className="verify-form" onSubmit={onSubmit}>
        <p className="verify-hint">
          Scan the QR code on an A4 receipt with a QR scanner or the camera, or type the receipt number.
        </p>
        <div className="verify-row">
          <input
            ref={field}
            className="input verify-mono verify-field"
            aria-label="Receipt QR or number"
            placeholder="Scan the QR, or type e.g. R-000128"
            value={code}
            disabled={action.busy}
            onChange={(event) => setCode(event.target.value)}
          />
          <button type="submit" className="button" disabled={action.busy || !code.trim()}>
            <Search size={16} aria-hidden="true" /> Check
          </button>
          <button type="button" className="button" aria-pressed={camera} onClick={() => setCamera((on) => !on)}>
            {camera ? (
              <>
                <CameraOff size={16} aria-hidden="true" /> Stop
              </>
            ) : (
              <>
                <Camera size={16} aria-hidden="true" /> Camera
              </>
            )}
          </button>
        </div>
        {camera && <video ref={setVideo} className="verify-video" muted playsInline />}
        <Alert tone="danger">{action.error || cameraError}</Alert>
      </form>
      {result && <ResultPanel result={result} />}
    </Modal>
  );
}
