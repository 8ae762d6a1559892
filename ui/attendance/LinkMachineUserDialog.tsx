import { useEffect, useRef, useState } from "react";
import { useApp } from "../kit/AppContext";
import { Alert, Modal, SegmentedControl, api, isOwnerOrManager, useAction, useToast } from "../kit";
import { scansText } from "./machines";
import type { UnknownPunchRow } from "./types";
import { attendanceApi } from "./api";

type PersonKind = "member" | "staff";

const PERSON_KINDS = [
  { value: "member", label: "Member" },
  { value: "staff", label: "Staff" },
] as const;

interface Candidate {
  id: string;
  name: string;
  detail: string;
}

const SEARCH_WAIT_MS = 200;
const MAX_CANDIDATES = 10;

type Row = { deviceUserId: string | null };
const text = (value: unknown) => (typeof value === "string" ? value : "");
const unlinked = (row: Row) => !row.deviceUserId;

async function findCandidates(kind: PersonKind, search: string): Promise<Candidate[]> {
  if (kind === "member") {
    const rows = await api.listMembers(search, "ALL", "ALL");
    return rows.filter(unlinked).map((row) => ({
      id: text(row.id),
      name: text(row.fullName),
      detail: row.phone ? `${text(row.memberCode)} · ${text(row.phone)}` : text(row.memberCode),
    }));
  }
  const needle = search.trim().toLowerCase();
  const rows = await api.listUsers();
  return rows
    .filter((row) => unlinked(row) && text(row.fullName).toLowerCase().includes(needle))
    .map((row) => ({ id: text(row.id), name: text(row.fullName), detail: text(row.username) }));
}

interface LinkMachineUserDialogProps {
  punch: UnknownPunchRow;
  onClose: () => void;
  onDone: () => void;
}

export function LinkMachineUserDialog({ punch, onClose, onDone }: LinkMachineUserDialogProps) {
  const { user } = useApp();
  // Front desk may link members only; the staff link is not open to it.
  const canLinkStaff = isOwnerOrManager(user.role);
  const [kind, setKind] = useState<PersonKind>("member");
  const [search, setSearch] = useState("");
  const [candidates, setCandidates] = useState<Candidate[]>([]);
  const action = useAction();
  const toast = useToast();
  const input = useRef<HTMLInputElement>(null);
  const number = punch.deviceUserId;

  useEffect(() => input.current?.focus(), []);

  useEffect(() => {
    let current = true;
    const timer = setTimeout(() => {
      findCandidates(kind, search).then(
        (found) => current && setCandidates(found.slice(0, MAX_CANDIDATES)),
        () => {},
      );
    }, SEARCH_WAIT_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [kind, search]);

  async function link(candidate: Candidate) {
    const count = await action.run(() =>
      kind === "member" ? attendanceApi.linkDeviceUser(candidate.id, number) : attendanceApi.linkStaffDeviceUser(candidate.id, number),
    );
    if (count === undefined) return;
    toast(`Linked #${number} to ${candidate.name}. ${scansText(Number(count))} recorded.`);
    onDone();
  }

  return (
    <Modal title={`Link machine user #${number}`} onClose={onClose}>
      <p className="muted">Who uses this number on the machine? People already linked are hidden.</p>
      {canLinkStaff && (
        <SegmentedControl label="Person kind" options={PERSON_KINDS} value={kind} onChange={setKind} />
      )}
      <input
        ref={input}
        className="input"
        aria-label="Search"
        placeholder={kind === "member" ? "Search members" : "Search staff"}
        value={search}
        onChange={(event) => setSearch(event.target.value)}
      />
      <ul className="att-results">
        {candidates.map((candidate) => (
          <li key={candidate.id}>
            <div className="att-who">
              <strong>{candidate.name}</strong>
              <small className="muted">{candidate.detail}</small>
            </div>
            <button
              type="button"
              className="button button-primary button-small"
              disabled={action.busy}
              onClick={() => void link(candidate)}
            >
              Link
            </button>
          </li>
        ))}
      </ul>
      <Alert tone="danger">{action.error}</Alert>
    </Modal>
  );
}
