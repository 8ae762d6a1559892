// Records of the payments area as the back end sends them (declared by the
// back end, printed into the kit's link types).

import type { PackageRow as ListedPackage, PaymentRow } from "../kit";

export type { PaymentRow, SaleResult } from "../kit";

export type PaymentStatus = PaymentRow["status"];

/** What a payment dialog shows of the payment it works on. */
export type PaymentSummary = Pick<PaymentRow, "id" | "memberName" | "description" | "amount" | "currency">;

/** What selling a plan needs of a package. */
export type PackageRow = Pick<ListedPackage, "id" | "name" | "price" | "currency" | "durationValue" | "durationUnit">;
