import { Printer } from "lucide-react";
import { Modal } from "../../kit";
import { MemberCard } from "./MemberCard";
import type { MemberDetail } from "./types";

interface MemberCardDialogProps {
  detail: MemberDetail;
  onClose: () => void;
  /** Only for those who may replace a lost card. */
  onReissue?: () => void;
  busy?: boolean;
}

export function MemberCardDialog({ detail, onClose, onReissue, busy = false }: MemberCardDialogProps) {
  return (
    <Modal
      title="Member card"
      wide
      onClose={onClose}
      footer={
        <>
          {onReissue && (
            <button type="button" className="button button-ghost card-reissue" disabled={busy} onClick={onReissue}>
              Issue a new card
            </button>
          )}
          <button type="button" className="button button-ghost" onClick={onClose}>
            Close
          </button>
          <button type="button" className="button button-primary" onClick={() => window.print()}>
            <Printer size={16} aria-hidden="true" />
            Print card
          </button>
        </>
      }
    >
      <p className="muted card-dialog-note">
        Members scan this QR code at the front desk to check in. Print on card stock or PVC card printers at 85.6 × 54 mm.
      </p>
      <div className="print-area card-print">
        <MemberCard detail={detail} />
      </div>
    </Modal>
  );
}
