import { createContext, useContext } from "react";

export type GuideResult = "done" | "skipped";

export interface GuideStep {
  target: string;
  title: string;
  body: string;
}

export const guideSteps: readonly GuideStep[] = [
  {
    target: "hero",
    title: "Your day at a glance",
    body: "Today’s date, the live clock and your opening hours. Check-ins update here the moment a member scans.",
  },
  {
    target: "notifications",
    title: "Nothing slips past",
    body: "Unlinked fingerprints, unpaid charges and plans about to end collect here. Click one to go straight to it.",
  },
  {
    target: "nav-members",
    title: "Register your members",
    body: "Add members, sell or renew plans and set up their fingerprint. Click Members to continue.",
  },
  {
    target: "nav-attendance",
    title: "Watch check-ins live",
    body: "Keep this open at the front desk: each scan shows whether the member’s plan is active.",
  },
  {
    target: "nav-devices",
    title: "Connect the fingerprint machine",
    body: "Point your ZKTeco machine at this PC. It works over your local network, no internet needed.",
  },
  {
    target: "nav-payments",
    title: "Take payments",
    body: "Record cash, card or bank transfers, see what’s unpaid and void mistakes with a reason.",
  },
  {
    target: "nav-packages",
    title: "Set your prices",
    body: "Day passes, monthly or annual plans. Price changes only affect new sales.",
  },
  {
    target: "nav-payroll",
    title: "Pay your team",
    body: "Staff scan in and out on the same fingerprint machine. Set salaries once and create a pay run each month.",
  },
  {
    target: "lock",
    title: "Lock when you step away",
    body: "Lock the app or switch to another staff member. Fingerprint attendance keeps running.",
  },
];

export const CARD_WIDTH = 340;
const EDGE = 16;
const GAP = 18;

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/**
 * Where the tour's card goes: right of the hole, else under it, else above
 * it, always inside the window.
 */
export function placeTourCard(hole: Box, cardHeight: number, viewport: { width: number; height: number }) {
  let left = hole.right + GAP;
  let top = hole.top;
  if (left + CARD_WIDTH > viewport.width - EDGE) {
    left = Math.max(EDGE, Math.min(hole.left, viewport.width - CARD_WIDTH - EDGE));
    top = hole.bottom + GAP;
    // Above only where it fits, or where more of the window is free; a tall
    // hole in a short window keeps the card over its lower part, not its head.
    const above = hole.top - GAP - cardHeight;
    const roomBelow = viewport.height - EDGE - hole.bottom;
    const roomAbove = hole.top - EDGE;
    if (top + cardHeight > viewport.height - EDGE && (above >= EDGE || roomAbove > roomBelow)) top = above;
  }
  top = Math.max(EDGE, Math.min(top, viewport.height - cardHeight - EDGE));
  return { left, top };
}

/** Starts the guided tour; the settings page's guide sections use it too. */
export const GuideContext = createContext<(() => void) | null>(null);

export function useGuide(): () => void {
  const start = useContext(GuideContext);
  if (!start) throw new Error("useGuide must be used inside the signed-in app");
  return start;
}
