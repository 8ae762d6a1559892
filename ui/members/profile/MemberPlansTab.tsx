import { useState } from "react";
import { Badge, DangerButton, EmptyState, formatAmount, formatDate, isOwnerOrManager, todayText, useChangedRow } from "../../kit";
import { useApp } from "../../kit/AppContext";
import { useFoldBelow } from "../../kit/useFoldBelow";
import { CancelPlanDialog } from "./CancelPlanDialog";
import { canCancel, planBadge } from "./rules";
import type { MemberDetail, SubscriptionRow } from "./types";

interface MemberPlansTabProps {
  detail: MemberDetail;
  /** The plan a change on the profile just produced, if any. */
  changedPlanId?: string | null;
  onChanged: () => void;
}

/** Every plan of the member, latest start first, with cancelling for managers. */
export function MemberPlansTab({ detail, changedPlanId = null, onChanged }: MemberPlansTabProps) {
  const { user } = useApp();
  const changedRow = useChangedRow();
  const manages = isOwnerOrManager(user.role);
  const [cancelling, setCancelling] = useState<SubscriptionRow | null>(null);
  const [reason, setReason] = useState("");
  const today = todayText();
  // Below this window width the six columns no longer fit beside the sidebar.
  const fold = useFoldBelow(1000);

  const close = () => {
    setCancelling(null);
    setReason("");
  };

  if (detail.subscriptions.length === 0) {
    return (
      <div className="card">
        <EmptyState>No plans yet. Use “Sell / renew plan”.</EmptyState>
      </div>
    );
  }

  return (
    <div className="card flush-card fit-card">
      <table className={`data-table fit-table member-plans-table ${fold}`}>
        <thead>
          <tr>
            <th>Package</th>
            <th>From</th>
            <th>To</th>
            <th className="numeric">Price</th>
            <th>Status</th>
            <th className="actions">
              <span className="visually-hidden">Actions</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {detail.subscriptions.map((plan) => {
            const badge = planBadge(plan, today);
            return (
              <tr key={plan.id} ref={plan.id === changedPlanId ? changedRow : undefined}>
                <td>
                  <strong>{plan.packageName}</strong>
                </td>
                <td className="fit-nowrap" data-label="From">
                  {formatDate(plan.startDate)}
                </td>
                <td className="fit-nowrap" data-label="To">
                  {formatDate(plan.endDate)}
                </td>
                <td className="numeric fit-keep" data-label="Price">
                  {formatAmount(plan.price, plan.currency)}
                </td>
                <td data-label="Status">
                  <Badge tone={badge.tone}>{badge.label}</Badge>
                </td>
                <td className="fit-actions">
                  {manages && canCancel(plan, today) && (
                    <DangerButton small onClick={() => setCancelling(plan)}>
                      Cancel
                    </DangerButton>
                  )}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      {cancelling && (
        <CancelPlanDialog
          plan={cancelling}
          reason={reason}
          onReason={setReason}
          onClose={close}
          onCancelled={() => {
            close();
            onChanged();
          }}
        />
      )}
    </div>
  );
}
