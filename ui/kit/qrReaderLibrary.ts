// The QR-reading library, behind a dynamic import so it is a chunk of its own
// that loads only when a camera is first switched on.

import { BrowserQRCodeReader, type IScannerControls } from "@zxing/browser";
import { ChecksumException, FormatException, NotFoundException } from "@zxing/library";

export type { IScannerControls };

/** A reader that tries a frame every `delayMs`. */
export function createReader(delayMs: number) {
  return new BrowserQRCodeReader(undefined, { delayBetweenScanAttempts: delayMs });
}

/** Failed attempts that only mean "no readable code in this frame". */
export function isQuietFailure(error: unknown): boolean {
  return error instanceof NotFoundException || error instanceof ChecksumException || error instanceof FormatException;
}
