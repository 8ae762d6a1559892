// The receipt designer: the "Receipts" section of the settings.

export { ReceiptDesigner } from "./ReceiptDesigner";
