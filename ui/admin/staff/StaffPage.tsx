import { useEffect, useRef, useState } from "react";
import { FingerprintDialog } from "../../attendance";
import { api } from "../../kit/api";
import { formatDateTime } from "../../kit/format";
import { roleLabels } from "../../kit/labels";
import { Alert, Badge } from "../../kit/pieces";
import type { Role, SessionUser } from "../../kit/types";
import { useLoad } from "../../kit/useLoad";
import { useApp } from "../../kit/AppContext";
import { useFoldBelow } from "../../kit/useFoldBelow";
import { AddStaffDialog } from "./AddStaffDialog";
import { EmailText } from "./EmailText";
import { ManageStaffDialog } from "./ManageStaffDialog";
import type { StaffUserRow } from "./types";
import "./staff.css";

type Open = { kind: "add" } | { kind: "manage"; row: StaffUserRow } | { kind: "fingerprint"; row: StaffUserRow } | null;

const fingerprintTone = (status: string | null) =>
  status === "FAILED" ? "danger" : status === "PENDING" ? "warning" : "success";

/** Nobody manages themselves or the owner here, and managers leave other managers alone. */
const canManage = (user: SessionUser, row: StaffUserRow) =>
  row.id !== user.id && row.role !== "OWNER" && !(user.role === "MANAGER" && row.role === "MANAGER");

export function StaffPage() {
  const fold = useFoldBelow(1080);
  const { user } = useApp();
  const [open, setOpen] = useState<Open>(null);
  const { data: rows, error, reload } = useLoad(() => api.listUsers(), []);

  // A new account's row takes the keyboard once the list shows it: it is what the dialog made.
  const [added, setAdded] = useState<string | null>(null);
  const table = useRef<HTMLTableElement>(null);
  useEffect(() => {
    if (!added || !rows?.some((row) => row.id === added)) return;
    setAdded(null);
    const tableRow = Array.from(table.current?.querySelectorAll<HTMLElement>("tr[data-id]") ?? []).find(
      (candidate) => candidate.dataset.id === added,
    );
    const buttons = tableRow?.querySelectorAll<HTMLButtonElement>("button");
    buttons?.[buttons.length - 1]?.focus();
  }, [rows, added]);

  const close = () => setOpen(null);
  const closeAndReload = () => {
    setOpen(null);
    void reload();
  };
  const closeAndShowAdded = (id: string) => {
    setAdded(id);
    closeAndReload();
  };

  return (
    <section className="page staff-page">
      <header className="page-head staff-head">
        <div>
          <h1>Staff</h1>
          <p className="muted">
            Staff sign in on this PC with their email and password. Link their fingerprint so check-ins and check-outs feed
            payroll.
          </p>
        </div>
        <button type="button" className="button button-primary" onClick={() => setOpen({ kind: "add" })}>
          + Add staff member
        </button>
      </header>

      <Alert tone="danger">{error}</Alert>

      <div className="card flush-card fit-card">
        <table ref={table} className={`data-table fit-table staff-table ${fold}`}>
          <thead>
            <tr>
              <th>Name</th>
              <th>Email</th>
              <th>Role</th>
              <th>Fingerprint</th>
              <th>Status</th>
              <th>Last sign-in</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {(rows ?? []).map((row) => (
              <tr key={row.id} data-id={row.id}>
                <td>
                  <strong className="fit-wrap" title={row.fullName}>
                    {row.fullName}
                  </strong>
                  {row.id === user.id && <small className="staff-you"> (you)</small>}
                </td>
                <td data-label="Email">
                  {row.email ? (
                    <span className="staff-email fit-wrap" title={row.email}>
                      <EmailText email={row.email} />
                    </span>
                  ) : (
                    "Email needed"
                  )}
                </td>
                <td data-label="Role">{roleLabels[row.role as Role] ?? row.role}</td>
                <td data-label="Fingerprint">
                  {row.deviceUserId ? (
                    <Badge tone={fingerprintTone(row.fingerprintStatus)}>#{row.deviceUserId}</Badge>
                  ) : (
                    <span className="muted">—</span>
                  )}
                </td>
                <td data-label="Status">
                  <Badge tone={row.status === "ACTIVE" ? "success" : "danger"}>{row.status.toLowerCase()}</Badge>
                </td>
                <td data-label="Last sign-in">{formatDateTime(row.lastLoginAt)}</td>
                <td className="staff-actions fit-actions">
                  <button
                    type="button"
                    className="button button-small"
                    onClick={() => setOpen({ kind: "fingerprint", row })}
                  >
                    Fingerprint
                  </button>
                  {canManage(user, row) && (
                    <button type="button" className="button button-small" onClick={() => setOpen({ kind: "manage", row })}>
                      Manage
                    </button>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>

      {open?.kind === "add" && <AddStaffDialog onClose={close} onAdded={closeAndShowAdded} />}
      {open?.kind === "manage" && <ManageStaffDialog row={open.row} onClose={close} onUpdated={closeAndReload} />}
      {open?.kind === "fingerprint" && (
        <FingerprintDialog
          target={{
            kind: "staff",
            id: open.row.id,
            name: open.row.fullName,
            deviceUserId: open.row.deviceUserId,
            status: open.row.fingerprintStatus,
          }}
          onClose={closeAndReload}
        />
      )}
    </section>
  );
}
