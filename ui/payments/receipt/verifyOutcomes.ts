import type { Tone } from "../../kit";

export type VerifyOutcome = "VERIFIED" | "VOIDED" | "FOUND" | "MISMATCH" | "NOT_FOUND";
export type OutcomeIcon = "check" | "cross" | "exclamation";

export interface OutcomeInfo {
  tone: Extract<Tone, "success" | "warning" | "danger">;
  icon: OutcomeIcon;
  title: string;
  message: string;
}

export const verifyOutcomes: Record<VerifyOutcome, OutcomeInfo> = {
  VERIFIED: {
    tone: "success",
    icon: "check",
    title: "Genuine receipt",
    message: "The QR code matches this gym’s payment records.",
  },
  VOIDED: {
    tone: "danger",
    icon: "cross",
    title: "Voided receipt",
    message: "This payment was voided, so the receipt is no longer proof of payment.",
  },
  FOUND: {
    tone: "warning",
    icon: "exclamation",
    title: "Receipt found",
    message: "Compare the amount and date below with the paper. Scan the QR code for a full check.",
  },
  MISMATCH: {
    tone: "danger",
    icon: "cross",
    title: "Does not match our records",
    message: "The QR code does not match this receipt’s payment. The receipt may have been altered.",
  },
  NOT_FOUND: {
    tone: "danger",
    icon: "cross",
    title: "No such receipt",
    message: "There is no receipt with this number in this gym’s records.",
  },
};
