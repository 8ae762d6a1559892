import { send } from "../kit/api";
import type { AssignPackageInput, ChargeInput, ReceiptDesign } from "../kit/link";

/** The payments area's commands: payments, receipts and the receipt design. */
export const paymentsApi = {
  listPayments: (status?: string, from?: string, to?: string) => send("list_payments", { status, from, to }),
  assignPackage: (input: AssignPackageInput) => send("assign_package", { input }),
  addCharge: (input: ChargeInput) => send("add_charge", { input }),
  markPaid: (id: string, method: string, reference?: string) => send("mark_payment_paid", { id, method, reference }),
  voidPayment: (id: string, reason: string) => send("void_payment", { id, reason }),
  getReceiptDesign: () => send("get_receipt_design"),
  saveReceiptDesign: (design: ReceiptDesign) => send("save_receipt_design", { design }),
  getReceipt: (paymentId: string) => send("get_receipt", { paymentId }),
  verifyReceipt: (code: string) => send("verify_receipt", { code }),
};
