import type { Tone } from "../../kit";
import type { MemberDetail, SubscriptionRow } from "./types";

// Dates are local "YYYY-MM-DD" texts, so text order is date order.

/** How a plan reads today: cancelled, current, upcoming or ended. */
export function planBadge(plan: SubscriptionRow, today: string): { label: string; tone: Tone } {
  if (plan.status === "CANCELLED") return { label: "cancelled", tone: "danger" };
  if (plan.startDate > today) return { label: "upcoming", tone: "info" };
  if (plan.endDate >= today) return { label: "current", tone: "success" };
  return { label: "ended", tone: "neutral" };
}

/** Only a plan still running or yet to start can be cancelled. */
export const canCancel = (plan: SubscriptionRow, today: string) => plan.status === "ACTIVE" && plan.endDate >= today;

/** The amount due is owed in the currency of the member's plans, else payments, else the default. */
export function dueCurrency(detail: MemberDetail): string {
  return detail.subscriptions[0]?.currency ?? detail.payments[0]?.currency ?? "LKR";
}
