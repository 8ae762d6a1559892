// The payments area: what the workspace routes and other areas may use.

export { PaymentsPage } from "./PaymentsPage";
export { TakePaymentDialog } from "./TakePaymentDialog";
export { VoidPaymentDialog } from "./VoidPaymentDialog";
export { SellPlanDialog } from "./SellPlanDialog";
export { OtherChargeDialog } from "./OtherChargeDialog";
export { PAYMENT_METHODS, PaymentMethodSelect } from "./PaymentMethodSelect";
export type { PaymentRow, PaymentStatus, PaymentSummary, SaleResult } from "./types";
import "./payments.css";
