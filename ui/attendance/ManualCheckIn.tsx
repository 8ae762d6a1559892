import { useEffect, useRef, useState } from "react";
import { Alert, api, useAction, useToast } from "../kit";
import { toastCheckIn } from "./checkInToast";
import type { MemberHit } from "./types";
import { attendanceApi } from "./api";

const SEARCH_WAIT_MS = 200;
const MAX_RESULTS = 8;

export function ManualCheckIn({ onCheckedIn }: { onCheckedIn: () => void }) {
  const [search, setSearch] = useState("");
  const [results, setResults] = useState<MemberHit[]>([]);
  const action = useAction();
  const toast = useToast();
  const searchBox = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (search.trim().length < 2) {
      setResults([]);
      return;
    }
    let current = true;
    const timer = setTimeout(() => {
      // Only as many as it shows: a short text matches thousands at a large gym.
      api.listMembers(search, "ALL", "ALL", MAX_RESULTS).then(
        (rows) => current && setResults(rows.slice(0, MAX_RESULTS)),
        () => current && setResults([]),
      );
    }, SEARCH_WAIT_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [search]);

  async function checkIn(member: MemberHit) {
    const punch = await action.run(() => attendanceApi.manualCheckIn(member.id));
    if (!punch) return;
    toastCheckIn(toast, member.fullName, punch.accessStatus);
    setSearch("");
    // The pressed button leaves with the results: the desk types the next member straight away.
    searchBox.current?.focus();
    onCheckedIn();
  }

  return (
    <div className="card att-form">
      <h2 className="card-title">Manual check-in</h2>
      <p className="muted">For members without a fingerprint, or when the machine is offline.</p>
      <input
        ref={searchBox}
        className="input"
        aria-label="Search member"
        placeholder="Search member name, code or phone"
        value={search}
        onChange={(event) => setSearch(event.target.value)}
      />
      {results.length > 0 && (
        <ul className="att-results">
          {results.map((member) => (
            <li key={member.id}>
              <div className="att-who">
                <strong>{member.fullName}</strong>
                <small className="muted">
                  {member.memberCode} · {member.planName ?? "no plan"}
                </small>
              </div>
              <button
                type="button"
                className="button button-primary button-small"
                disabled={action.busy}
                onClick={() => void checkIn(member)}
              >
                Check in
              </button>
            </li>
          ))}
        </ul>
      )}
      <Alert tone="danger">{action.error}</Alert>
    </div>
  );
}
