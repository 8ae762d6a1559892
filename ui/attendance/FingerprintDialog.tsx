import { useState } from "react";
import { Link } from "react-router";
import { useApp } from "../kit/AppContext";
import { Alert, DangerButton, Field, Modal, api, isOwnerOrManager, useAction, useEvent, useLoad, useToast } from "../kit";
import { scansText } from "./machines";
import { attendanceApi } from "./api";

export interface FingerprintTarget {
  kind: "member" | "staff";
  id: string;
  name: string;
  deviceUserId: string | null;
  status: string | null;
}

/** What differs between a member and a staff member: the commands and one text. */
export const FINGERPRINT_KINDS = {
  member: {
    enroll: (id: string, serial?: string) => attendanceApi.enrollFingerprint(id, serial),
    link: (id: string, number: string) => attendanceApi.linkDeviceUser(id, number),
    remove: (id: string, fromDevice: boolean) => attendanceApi.removeFingerprint(id, fromDevice),
    earlierScans: (count: number) => `${scansText(count)} added to attendance`,
  },
  staff: {
    enroll: (id: string, serial?: string) => attendanceApi.enrollStaffFingerprint(id, serial),
    link: (id: string, number: string) => attendanceApi.linkStaffDeviceUser(id, number),
    remove: (id: string, fromDevice: boolean) => attendanceApi.removeStaffFingerprint(id, fromDevice),
    earlierScans: (count: number) => `${scansText(count)} added to work days`,
  },
} as const;

type Outcome = "" | "ok" | "failed";

export function FingerprintDialog({ target, onClose }: { target: FingerprintTarget; onClose: () => void }) {
  const { user } = useApp();
  const kind = FINGERPRINT_KINDS[target.kind];
  const overview = useLoad(() => api.gatewayOverview(), []);
  const [serial, setSerial] = useState("");
  const [enrolled, setEnrolled] = useState<string | null>(null);
  const [outcome, setOutcome] = useState<Outcome>("");
  const [typed, setTyped] = useState("");
  const action = useAction();
  const toast = useToast();

  useEvent("device:command", (event) => {
    if (enrolled === null || event.type !== "ENROLL_FP" || event.deviceUserId !== enrolled) return;
    setOutcome(event.ok ? "ok" : "failed");
  });

  // A failed overview load reads as "no terminal known": linking still works.
  // Only accepted terminals take commands: others are not offered.
  const devices = (overview.data?.devices ?? []).filter((device) => device.accepted);
  // Set up right, only not accepted yet: the way on is Accept, not the set-up steps.
  const waiting = (overview.data?.devices ?? []).filter((device) => !device.accepted).length;
  const gateway = overview.data?.status;
  const noChoice = devices.length > 1 && serial === "";

  async function enroll() {
    setOutcome("");
    const result = await action.run(() => kind.enroll(target.id, serial || undefined));
    if (result) setEnrolled(result.deviceUserId);
  }

  async function link() {
    const count = await action.run(() => kind.link(target.id, typed));
    if (typeof count !== "number") return;
    toast(`Linked to machine user ${typed}${count > 0 ? ` · ${kind.earlierScans(count)}` : ""}.`);
    onClose();
  }

  async function remove(fromDevice: boolean) {
    const done = await action.run(async () => {
      await kind.remove(target.id, fromDevice);
      return true;
    });
    if (!done) return;
    toast("Fingerprint unlinked.");
    onClose();
  }

  return (
    <Modal
      title={`Fingerprint · ${target.name}`}
      onClose={onClose}
      footer={
        <button type="button" className="button" onClick={onClose}>
          Close
        </button>
      }
    >
      <div className="fp-dialog">
        {gateway && gateway.state !== "RUNNING" && (
          <Alert tone="warning">
            The fingerprint gateway isn’t running: {gateway.message}. <Link to="/devices">Open Fingerprint</Link>.
          </Alert>
        )}
        {target.deviceUserId && (
          <p className="muted">
            Currently linked to machine user <strong>{target.deviceUserId}</strong> ({(target.status ?? "").toLowerCase()}).
          </p>
        )}
        {enrolled !== null ? (
          <EnrolmentView
            name={target.name}
            number={enrolled}
            outcome={outcome}
            busy={action.busy}
            onRetry={() => void enroll()}
          />
        ) : (
          <>
            <h3>Enrol on the machine</h3>
            {devices.length > 1 && (
              <Field label="Machine">
                <select className="input" value={serial} onChange={(event) => setSerial(event.target.value)}>
                  <option value="">Choose…</option>
                  {devices.map((device) => (
                    <option key={device.id} value={device.serialNumber}>
                      {device.name} ({device.serialNumber})
                    </option>
                  ))}
                </select>
              </Field>
            )}
            {devices.length === 0 && waiting === 0 && (
              <Alert tone="warning">
                No fingerprint machine has connected yet. See <Link to="/devices">Fingerprint</Link> for set-up steps.
              </Alert>
            )}
            {devices.length === 0 && waiting > 0 && (
              <Alert tone="warning">
                {waiting === 1
                  ? "The fingerprint machine is waiting to be accepted. Press Accept beside it on "
                  : "The fingerprint machines are waiting to be accepted. Press Accept beside the one to use on "}
                <Link to="/devices">Fingerprint</Link>, then start the enrolment.
              </Alert>
            )}
            <button
              type="button"
              className="button button-primary"
              disabled={action.busy || devices.length === 0 || noChoice}
              onClick={() => void enroll()}
            >
              {target.deviceUserId ? "Re-enrol finger" : "Start enrolment"}
            </button>
            <div className="fp-divider">or, already registered on the machine</div>
            <div className="fp-link-row">
              <input
                className="input"
                aria-label="Machine user number"
                placeholder="Machine user number, e.g. 25"
                value={typed}
                onChange={(event) => setTyped(event.target.value.trim())}
              />
              <button type="button" className="button" disabled={action.busy || typed === ""} onClick={() => void link()}>
                Link
              </button>
            </div>
            {target.deviceUserId && isOwnerOrManager(user.role) && (
              <>
                <div className="fp-divider">remove</div>
                <div className="fp-link-row">
                  <button type="button" className="button button-small" disabled={action.busy} onClick={() => void remove(false)}>
                    Unlink only
                  </button>
                  <DangerButton small disabled={action.busy} onClick={() => void remove(true)}>
                    Unlink and delete from machine
                  </DangerButton>
                </div>
              </>
            )}
          </>
        )}
        <Alert tone="danger">{action.error}</Alert>
      </div>
    </Modal>
  );
}

interface EnrolmentViewProps {
  name: string;
  number: string;
  outcome: Outcome;
  busy: boolean;
  onRetry: () => void;
}

function EnrolmentView({ name, number, outcome, busy, onRetry }: EnrolmentViewProps) {
  if (outcome === "ok") {
    return (
      <Alert tone="success">
        Enrolled. {name} can now use their finger (machine user {number}).
      </Alert>
    );
  }
  if (outcome === "failed") {
    return (
      <>
        <Alert tone="danger">The machine reported that enrolment failed or timed out. Try again.</Alert>
        <button type="button" className="button button-primary" disabled={busy} onClick={onRetry}>
          Try again
        </button>
      </>
    );
  }
  return (
    <Alert tone="info">
      Sent to the machine. Within about 30 seconds it will ask for a finger: {name} places the same finger three times. Machine user number:{" "}
      <strong>{number}</strong>.
    </Alert>
  );
}
