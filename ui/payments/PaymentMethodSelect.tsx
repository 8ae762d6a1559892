import type { Ref } from "react";
import { methodLabels } from "../kit";

export const PAYMENT_METHODS = ["CASH", "CARD", "BANK_TRANSFER", "OTHER"] as const;
export const DEFAULT_METHOD = "CASH";

interface PaymentMethodSelectProps {
  value: string;
  onChange: (method: string) => void;
  id?: string;
  ref?: Ref<HTMLSelectElement>;
}

/** The four ways a member can pay, in the order the desk offers them. */
export function PaymentMethodSelect({ value, onChange, id, ref }: PaymentMethodSelectProps) {
  return (
    <select ref={ref} id={id} value={value} onChange={(event) => onChange(event.target.value)}>
      {PAYMENT_METHODS.map((method) => (
        <option key={method} value={method}>
          {methodLabels[method]}
        </option>
      ))}
    </select>
  );
}
