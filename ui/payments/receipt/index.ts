// Printed receipts, receipt verification and the camera QR reader.

export { ReceiptDialog } from "./ReceiptDialog";
export { ReceiptStage } from "./ReceiptStage";
export { ReceiptA4 } from "./ReceiptA4";
export { ReceiptRoll } from "./ReceiptRoll";
export { usePrintPageStyle } from "./usePrintPageStyle";
export { useFitZoom } from "./useFitZoom";
export { accentOf, contactLines, paperById, periodText, receiptAccents, receiptPapers, type PaperInfo } from "./papers";
export type * from "./types";
export { VerifyReceiptDialog } from "./VerifyReceiptDialog";

// The general print rules (every printout needs them), after the receipts' own styles.
import "./print.css";
