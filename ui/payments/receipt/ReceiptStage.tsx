import { type RefObject, useLayoutEffect, useRef, useState } from "react";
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
  /** Lay out at paper size and scale the result (the designer's preview). */
  paperLayout?: boolean;
}

/** The laid-out size of an element, before any transform. */
function useLayoutSize(element: RefObject<HTMLElement | null>) {
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  useLayoutEffect(() => {
    const box = element.current;
    if (!box) return;
    const measure = () => setSize({ width: box.offsetWidth, height: box.offsetHeight });
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(box);
    return () => observer.disconnect();
  }, [element]);
  return size;
}

/**
 * The receipt on the chosen paper, scaled to the stage's width. With
 * `paperLayout` it is laid out at paper size and only then scaled, so its
 * lines break exactly where the printed ones do (a zoomed layout meets the web
 * view's smallest font size and wraps differently); the printed receipt keeps
 * the zoom, which printing undoes.
 */
export function ReceiptStage({ paper, receipt, design, maxZoom = 1, paperLayout = false }: ReceiptStageProps) {
  const stage = useRef<HTMLDivElement>(null);
  const paperBox = useRef<HTMLDivElement>(null);
  const info = paperById(paper);
  const zoom = useFitZoom(stage, stageContentWidth(info), maxZoom);
  const size = useLayoutSize(paperBox);
  const sheet =
    info.id === "80mm" ? <ReceiptRoll receipt={receipt} design={design} /> : <ReceiptA4 receipt={receipt} design={design} />;
  if (!paperLayout) {
    return (
      <div ref={stage} className="receipt-stage" data-paper={info.id}>
        <div className="receipt-zoom" style={{ zoom }}>
          {sheet}
        </div>
      </div>
    );
  }
  return (
    <div ref={stage} className="receipt-stage" data-paper={info.id}>
      <div
        className="receipt-zoom receipt-scaled"
        data-zoom={zoom}
        style={size ? { width: size.width * zoom, height: size.height * zoom } : undefined}
      >
        <div ref={paperBox} className="receipt-scale" style={zoom === 1 ? undefined : { transform: `scale(${zoom})` }}>
          {sheet}
        </div>
      </div>
    </div>
  );
}
