import { useDeferredValue, useEffect, useMemo, useRef, useState } from "react";
import { useLocation, useNavigate, useSearchParams } from "react-router";
import { formatDate, formatDateTime, unbroken } from "../kit/format";
import type { MemberRow } from "../kit";
import { planStateLabels, planStateTones } from "../kit/labels";
import { Alert, Badge, EmptyState } from "../kit/pieces";
import { SegmentedControl } from "../kit/SegmentedControl";
import { SearchBox, type SearchBoxHandle } from "../kit/SearchBox";
import { VirtualTableBody } from "../kit/VirtualTableBody";
import { isDeskStaff } from "../kit/roles";
import { useApp } from "../kit/AppContext";
import { useFoldBelow } from "../kit/useFoldBelow";
import { keyName } from "../kit/keys";
import { MemberFormDialog } from "./MemberFormDialog";
import { useMemberList, useTyped } from "./useMemberList";
import "./members.css";

/** One member as the list shows it (declared by the back end). */
export type { MemberRow };

export const SEARCH_WAIT_MS = 250;

// A row with the name over the member number.
const ROW_HEIGHT = 57;

const PLAN_FILTERS: [string, string][] = [
  ["ALL", "All plans"],
  ["ACTIVE", "Active"],
  ["EXPIRING", "Expiring soon"],
  ["EXPIRED", "Expired"],
  ["NONE", "No plan"],
];

const STATUS_FILTERS: [string, string][] = [
  ["ACTIVE", "Active members"],
  ["SUSPENDED", "Suspended"],
  ["INACTIVE", "Inactive"],
  ["ALL", "All statuses"],
];

const oneOf = (value: string | null, filters: [string, string][], fallback: string) =>
  filters.some(([key]) => key === value) ? value! : fallback;

const dueFormat = new Intl.NumberFormat(undefined, { minimumFractionDigits: 2, maximumFractionDigits: 2 });

const fingerprintTone = (status: string | null) =>
  status === "FAILED" ? "danger" : status === "PENDING" ? "warning" : "success";

const NO_ROWS: MemberRow[] = [];
const memberKey = (row: MemberRow) => row.id;

// One member's cells; a module function, so the table body is drawn again only for other rows.
function memberCells(row: MemberRow) {
  return (
    <>
      <td>
        <strong className="member-name fit-wrap" title={row.fullName}>
          {row.fullName}
        </strong>
        <small className="member-code">
          {row.memberCode}
          {row.status !== "ACTIVE" && ` · ${row.status.toLowerCase()}`}
        </small>
      </td>
      <td className="fit-nowrap" data-label="Phone">
        {row.phone || "—"}
      </td>
      <td data-label="Plan">
        <Badge tone={planStateTones[row.planState]}>{row.planName ?? planStateLabels[row.planState]}</Badge>
      </td>
      <td data-label="Ends">{formatDate(row.planEnd)}</td>
      <td className="numeric" data-label="Due">
        {row.amountDue > 0 ? <span className="due-amount">{dueFormat.format(row.amountDue)}</span> : "—"}
      </td>
      <td data-label="Last visit">{unbroken(formatDateTime(row.lastVisit))}</td>
      <td data-label="Fingerprint">
        {row.deviceUserId ? (
          <Badge tone={fingerprintTone(row.fingerprintStatus)}>#{row.deviceUserId}</Badge>
        ) : (
          <span className="muted">—</span>
        )}
      </td>
    </>
  );
}

export function MembersPage() {
  const fold = useFoldBelow(1000);
  const { user } = useApp();
  const navigate = useNavigate();
  const [params, setParams] = useSearchParams();
  const plan = oneOf(params.get("plan"), PLAN_FILTERS, "ALL");
  const status = oneOf(params.get("status"), STATUS_FILTERS, "ACTIVE");
  const focusWanted = params.get("focus") === "1";
  // Only the text sent: the box keeps what is being typed, so a key redraws the box alone.
  const [search, setSearch] = useState("");
  const [dialogOpened, setDialogOpened] = useState(false);
  const searchBox = useRef<SearchBoxHandle>(null);
  const table = useRef<HTMLTableElement>(null);
  const typing = useTyped();
  const { rows, complete, error, loading, reload } = useMemberList(search, status, plan, typing.typed);

  const dialogShown = dialogOpened || params.get("new") === "1";

  // On opening and when a link asks for it; never away from the dialog.
  useEffect(() => {
    if (!dialogShown) searchBox.current?.focus();
  }, []);
  useEffect(() => {
    if (focusWanted) searchBox.current?.focus();
  }, [focusWanted]);
  // Ctrl+F and Ctrl+2 pressed on this screen already shown.
  const shortcut = (useLocation().state as { shortcut?: number } | null)?.shortcut;
  useEffect(() => {
    if (shortcut !== undefined && !dialogShown) searchBox.current?.focus();
  }, [shortcut]);

  const rewrite = (change: (next: URLSearchParams) => void) => {
    const next = new URLSearchParams(params);
    change(next);
    next.delete("new");
    next.delete("focus");
    setParams(next, { replace: true });
  };

  const closeDialog = () => {
    setDialogOpened(false);
    rewrite(() => {});
  };

  const open = (id: string) => navigate(`/members/${id}`);
  const memberRows = rows ?? NO_ROWS;
  // Rows that come in are drawn after the keys: a key typed while a new
  // answer is drawn shows first, and the table follows. Only other rows draw
  // the table again (not the head's count, nor "Loading…").
  const shownRows = useDeferredValue(memberRows);
  const body = useMemo(
    () => (
      <VirtualTableBody
        rows={shownRows}
        columns={7}
        estimateSize={ROW_HEIGHT}
        rowKey={memberKey}
        onOpen={(row) => navigate(`/members/${row.id}`)}
        cells={memberCells}
      />
    ),
    [shownRows, navigate],
  );

  return (
    <section className="page members-page">
      <header className="page-head members-head">
        <div>
          <h1>Members</h1>
          <p className="muted">{!complete && loading ? "Loading…" : `${rows?.length ?? 0} shown`}</p>
        </div>
        {isDeskStaff(user.role) && (
          <button type="button" className="button button-primary" onClick={() => setDialogOpened(true)}>
            + New member
          </button>
        )}
      </header>

      <div className="members-filters">
        <SearchBox
          ref={searchBox}
          className="input"
          place="members-search"
          type="search"
          placeholder="Search name, code, phone or machine user no."
          aria-label="Search members"
          wait={SEARCH_WAIT_MS}
          onSettled={setSearch}
          onTyped={typing.note}
          onKeyDown={(event) => {
            // Down goes on from the search to the results, where the arrows and Enter work.
            if (keyName(event) !== "ArrowDown" || event.altKey) return;
            const first = table.current?.querySelector<HTMLElement>('tbody [data-index="0"]');
            if (!first) return;
            event.preventDefault();
            first.focus();
          }}
        />
        <SegmentedControl
          label="Plan"
          options={PLAN_FILTERS.map(([value, label]) => ({ value, label }))}
          value={plan}
          onChange={(value) => rewrite((next) => next.set("plan", value))}
        />
        <select
          className="input members-status"
          aria-label="Status"
          value={status}
          onChange={(event) => rewrite((next) => next.set("status", event.target.value))}
        >
          {STATUS_FILTERS.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
      </div>

      <Alert tone="danger">{error}</Alert>

      <div className="card flush-card fit-card">
        <table
          ref={table}
          className={`data-table fit-table members-table ${fold}`} aria-rowcount={complete ? shownRows.length + 1 : -1}>
          <thead>
            <tr aria-rowindex={1}>
              <th>Member</th>
              <th>Phone</th>
              <th>Plan</th>
              <th>Ends</th>
              <th className="numeric">Due</th>
              <th>Last visit</th>
              <th>Fingerprint</th>
            </tr>
          </thead>
          {body}
        </table>
        {!loading && rows?.length === 0 && <EmptyState>No members match these filters.</EmptyState>}
      </div>

      {dialogShown && (
        <MemberFormDialog
          onClose={closeDialog}
          onSaved={(id) => {
            closeDialog();
            void reload();
            open(id);
          }}
        />
      )}
    </section>
  );
}
