import { useRef } from "react";
import { paperById, stageContentWidth } from "./papers";
import { ReceiptA4 } from "./ReceiptA4";
import { ReceiptRoll } from "./ReceiptRoll";
import type { ReceiptDesign, ReceiptPaper, ReceiptView } from "./types";
import { useFitZoom } from "./useFitZoom";

interface ReceiptStageProps {
  paper: ReceiptPaper;
  receipt: ReceiptView;
  design: ReceiptDesign;
  maxZoom?: number;
}

/** The receipt on the chosen paper, scaled to the stage's width. */
export function ReceiptStage({ paper, receipt, design, maxZoom = 1 }: ReceiptStageProps) {
  const stage = useRef<HTMLDivElement>(null);
  const info = paperById(paper);
  const zoom = useFitZoom(stage, stageContentWidth(info), maxZoom);
  return (
    <div ref={stage} className="receipt-stage" data-paper={info.id}>
      <div className="receipt-zoom" style={{ zoom }}>
        {info.id === "80mm" ? (
          <ReceiptRoll receipt={receipt} design={design} />
        ) : (
          <ReceiptA4 receipt={receipt} design={design} />
        )}
      </div>
    </div>
  );
}
