import { send } from "../../kit/api";

/** The audit area's commands. */
export const auditApi = {
  listAudit: (limit: number = 300) => send("list_audit_log", { limit }),
};
