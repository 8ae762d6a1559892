// The receipt as the back end hands it over, and the gym's receipt design
// (declared by the back end, printed into the kit's link types).

import type { ReceiptDesign } from "../../kit";

export type { ReceiptAnswer, ReceiptDesign, ReceiptMember, ReceiptPeriod, ReceiptView } from "../../kit";

export type ReceiptAccent = ReceiptDesign["accent"];
export type ReceiptPaper = ReceiptDesign["defaultPaper"];
