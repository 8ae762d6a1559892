import { Printer } from "lucide-react";
import { useState } from "react";
import { Alert, Modal, SegmentedControl, useLoad } from "../../kit";
import { paperById, receiptPapers } from "./papers";
import { ReceiptStage } from "./ReceiptStage";
import type { ReceiptPaper } from "./types";
import { usePrintPageStyle } from "./usePrintPageStyle";
import { paymentsApi } from "../api";
import "./receipt.css";
import "./print.css";

interface ReceiptDialogProps {
  paymentId: string;
  onClose: () => void;
}

/** A paid payment's receipt, on A4 or the 80 mm roll, ready to print. */
export function ReceiptDialog({ paymentId, onClose }: ReceiptDialogProps) {
  const load = useLoad(() => paymentsApi.getReceipt(paymentId), [paymentId]);
  const [chosen, setChosen] = useState<ReceiptPaper | null>(null);
  const answer = load.error ? undefined : load.data;
  const paper = paperById(chosen ?? answer?.design.defaultPaper ?? "A4");
  usePrintPageStyle(paper.pageRule);

  const footer = (
    <>
      <SegmentedControl
        label="Paper"
        options={receiptPapers.map((option) => ({ value: option.id, label: option.label, title: option.hint }))}
        value={paper.id}
        onChange={setChosen}
        className="rcpt-papers"
      />
      <button type="button" className="button" onClick={onClose}>
        Close
      </button>
      <button type="button" className="button button-primary" disabled={!answer} onClick={() => window.print()}>
        <Printer size={16} aria-hidden="true" /> Print receipt
      </button>
    </>
  );

  return (
    <Modal title={answer ? `Receipt ${answer.receipt.receiptNo}` : "Receipt"} onClose={onClose} footer={footer} wide>
      <Alert tone="danger">{load.error}</Alert>
      {answer && (
        <div className="print-area keep-colors" data-keep-clear>
          <ReceiptStage
            paper={paper.id}
            receipt={answer.receipt}
            design={answer.design}
            maxZoom={paper.id === "A4" ? 0.95 : 1.2}
          />
        </div>
      )}
    </Modal>
  );
}
