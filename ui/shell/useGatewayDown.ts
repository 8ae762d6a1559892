import { useCallback, useEffect, useState } from "react";
import { api } from "../kit/api";
import { isDeskStaff } from "../kit/roles";
import { useInterval } from "../kit/timing";
import type { Role } from "../kit/types";
import { useEvent } from "../kit/useEvent";

const POLL_MS = 15000;

/**
 * Whether the fingerprint gateway needs attention, for the roles that run the
 * desk. Others never ask. A failed question keeps the last answer.
 */
export function useGatewayDown(role: Role): boolean {
  const [down, setDown] = useState(false);
  const asks = isDeskStaff(role);

  const check = useCallback(() => {
    if (!asks) return;
    api
      .gatewayOverview()
      .then((overview) => setDown(overview.status.state !== "RUNNING"))
      .catch(() => {});
  }, [asks]);

  useEffect(check, [check]);
  useInterval(check, POLL_MS);
  useEvent("device:seen", check);
  return down;
}
