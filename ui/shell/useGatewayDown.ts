import { isDeskStaff } from "../kit/roles";
import { gatewayOverview } from "../kit/sharedLoads";
import { useInterval } from "../kit/timing";
import type { Role } from "../kit/types";
import { useEvent } from "../kit/useEvent";

const POLL_MS = 15000;

/**
 * Whether the fingerprint gateway needs attention, for the roles that run the
 * desk. Others never ask. A failed question keeps the last answer.
 */
export function useGatewayDown(role: Role): boolean {
  const asks = isDeskStaff(role);
  const gateway = gatewayOverview.use(asks);
  const check = () => {
    if (asks) void gateway.reload();
  };
  useInterval(check, POLL_MS);
  useEvent("device:seen", check);
  const state = gateway.data?.status?.state;
  return asks && state !== undefined && state !== "RUNNING";
}
