import { formatDate } from "../../kit";
import type { ReceiptAccent, ReceiptDesign, ReceiptPaper, ReceiptPeriod } from "./types";

export interface PaperInfo {
  id: ReceiptPaper;
  label: string;
  hint: string;
  widthMm: number;
  pageRule: string;
}

export const receiptPapers: readonly PaperInfo[] = [
  {
    id: "A4",
    label: "A4 page",
    hint: "Office printers. Full details and a verification QR.",
    widthMm: 210,
    pageRule: "@page { size: A4; margin: 0; }",
  },
  {
    id: "80mm",
    label: "80 mm roll",
    hint: "Thermal receipt printers at the front desk. Prints in black.",
    widthMm: 80,
    pageRule: "@page { size: 80mm auto; margin: 0; }",
  },
];

/** The paper with this id; an unknown id gives the first. */
export function paperById(id: string | null | undefined): PaperInfo {
  return receiptPapers.find((paper) => paper.id === id) ?? receiptPapers[0];
}

export interface AccentInfo {
  label: string;
  ink: string;
  soft: string;
}

export const receiptAccents: Record<ReceiptAccent, AccentInfo> = {
  navy: { label: "Navy", ink: "#1f3a5f", soft: "#e9eff7" },
  teal: { label: "Teal", ink: "#0f6b66", soft: "#e4f2f0" },
  plum: { label: "Plum", ink: "#5a2d6b", soft: "#f1e9f4" },
  ember: { label: "Ember", ink: "#a6461c", soft: "#f9ede5" },
  graphite: { label: "Graphite", ink: "#2f3540", soft: "#eceef1" },
};

export function accentOf(key: string): AccentInfo {
  return receiptAccents[key as ReceiptAccent] ?? receiptAccents.navy;
}

/** The business's address, then its phone and e-mail on one line; empty ones left out. */
export function contactLines(business: ReceiptDesign["business"]): string[] {
  const lines: string[] = [];
  if (business.address) lines.push(business.address);
  const reach = [business.phone, business.email].filter(Boolean).join("  ·  ");
  if (reach) lines.push(reach);
  return lines;
}

export function periodText(period: ReceiptPeriod | null): string | null {
  return period ? `${formatDate(period.start)} – ${formatDate(period.end)}` : null;
}

const PX_PER_MM = 96 / 25.4;

/** The stage's content width in CSS pixels: the paper plus 32 px around it. */
export function stageContentWidth(paper: PaperInfo): number {
  return paper.widthMm * PX_PER_MM + 32;
}
