import { memo, useEffect, useRef, useState } from "react";
import { Alert, api, SearchBox, type SearchBoxHandle, useAction, useToast } from "../kit";
import { toastCheckIn } from "./checkInToast";
import { MemberHits } from "./MemberHits";
import type { MemberHit } from "./types";
import { attendanceApi } from "./api";

const SEARCH_WAIT_MS = 200;
const MAX_RESULTS = 8;

const searchable = (text: string) => text.trim().length >= 2;

// Drawn beside the live list, which every punch draws again: the form is left alone.
export const ManualCheckIn = memo(function ManualCheckIn({ onCheckedIn }: { onCheckedIn: () => void }) {
  const [results, setResults] = useState<MemberHit[]>([]);
  // Bumped at every change: an answer for an older text is dropped.
  const typedTurn = useRef(0);
  const action = useAction();
  const toast = useToast();
  const searchBox = useRef<SearchBoxHandle>(null);

  useEffect(
    () => () => {
      typedTurn.current++;
    },
    [],
  );

  // Per key the form is left alone unless results must go at once.
  const typed = (text: string) => {
    typedTurn.current++;
    if (!searchable(text)) setResults((shown) => (shown.length === 0 ? shown : []));
  };

  const settled = (text: string) => {
    if (!searchable(text)) return;
    const turn = typedTurn.current;
    // Only as many as it shows: a short text matches thousands at a large gym.
    api.listMembers(text, "ALL", "ALL", MAX_RESULTS).then(
      (rows) => turn === typedTurn.current && setResults(rows.slice(0, MAX_RESULTS)),
      () => turn === typedTurn.current && setResults([]),
    );
  };

  async function checkIn(member: MemberHit) {
    const punch = await action.run(() => attendanceApi.manualCheckIn(member.id));
    if (!punch) return;
    toastCheckIn(toast, member.fullName, punch.accessStatus);
    searchBox.current?.clear();
    // The pressed button leaves with the results: the desk types the next member straight away.
    searchBox.current?.focus();
    onCheckedIn();
  }

  return (
    <div className="card att-form">
      <h2 className="card-title">Manual check-in</h2>
      <p className="muted">For members without a fingerprint, or when the machine is offline.</p>
      <SearchBox
        ref={searchBox}
        className="input"
        aria-label="Search member"
        placeholder="Search member name, code or phone"
        wait={SEARCH_WAIT_MS}
        onTyped={typed}
        onSettled={settled}
      />
      <MemberHits hits={results} busy={action.busy} onCheckIn={(member) => void checkIn(member)} />
      <Alert tone="danger">{action.error}</Alert>
    </div>
  );
});
