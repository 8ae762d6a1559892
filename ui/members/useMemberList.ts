import { type RefObject, useEffect, useRef, useState } from "react";
import { api } from "../kit/api";
import type { MemberRow } from "../kit";
import { useLoad } from "../kit/useLoad";

/** Members asked for alone when the screen opens: a tall window's worth and the margin. */
export const FIRST_ROWS = 60;

/**
 * How long the search box stays untouched before a cleared search asks for
 * the whole list. At a large gym that answer is megabytes the page reads in
 * one go: arriving while the next name is typed, it held every key back.
 */
export const WHOLE_LIST_QUIET_MS = 1000;

/** The rows the table shows, and whether they are a whole answer (counted). */
interface Shown {
  rows?: MemberRow[];
  complete: boolean;
}

/** What the search box holds and when it last changed, as typed (not yet sent). */
export interface Typed {
  text: string;
  at: number;
}

/** Follows the search box as it is typed in: `note` goes to its `onTyped`. */
export function useTyped(): { typed: RefObject<Typed>; note: (text: string) => void } {
  const typed = useRef<Typed>({ text: "", at: -Infinity });
  return { typed, note: (text) => (typed.current = { text, at: Date.now() }) };
}

const sleep = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

/**
 * Resolves true once the box has held `search` untouched for the quiet
 * time, false when the filters moved on first (then the load's answer is
 * dropped anyway, and it must not hold up the one behind it).
 */
async function quietOn(typed: RefObject<Typed>, search: string, movedOn: Promise<void>): Promise<boolean> {
  for (;;) {
    const { text, at } = typed.current;
    const since = Date.now() - at;
    if (text === search && since >= WHOLE_LIST_QUIET_MS) return true;
    const wait = text === search ? WHOLE_LIST_QUIET_MS - since : WHOLE_LIST_QUIET_MS;
    if ((await Promise.race([sleep(wait).then(() => "slept"), movedOn.then(() => "moved")])) === "moved") return false;
  }
}

/** A promise that settles when the filters change or the screen goes. */
function useMovedOn(filters: string): RefObject<Promise<void>> {
  const movedOn = useRef<Promise<void>>(Promise.resolve());
  // Runs before the load of these filters starts, in the effect declared after it.
  useEffect(() => {
    let settle!: () => void;
    movedOn.current = new Promise((done) => (settle = done));
    return settle;
  }, [filters]);
  return movedOn;
}

/**
 * The members list for the filters. When the screen opens, its first rows are
 * asked for beside the whole list, so a large gym's list shows at once
 * instead of after the whole answer. A cleared search shows the first rows
 * at once too (unless the box is typed in again before they come), and asks
 * for the whole list only once the box has stayed untouched for a while: the typist going on to the next name gets a
 * search of that name instead. First rows stand in only until the whole
 * answer for their filters, and are never counted: `complete` tells when
 * `rows` is a whole answer.
 */
export function useMemberList(search: string, status: string, plan: string, typed?: RefObject<Typed>) {
  const filters = JSON.stringify([search, status, plan]);
  const [firstRows, setFirstRows] = useState<{ filters: string; rows: MemberRow[] }>();
  const askedFirst = useRef(false);
  const searchBefore = useRef(search);
  const movedOn = useMovedOn(filters);
  const list = useLoad(async () => {
    const cleared = search === "" && searchBefore.current !== "";
    searchBefore.current = search;
    if (!askedFirst.current) {
      askedFirst.current = true;
      // Its failure says nothing: the whole list's own answer reports it.
      api.listMembers(search, status, plan, FIRST_ROWS).then(
        (rows) => setFirstRows({ filters, rows }),
        () => {},
      );
    } else if (cleared && typed) {
      const gone = movedOn.current;
      const first = await api.listMembers(search, status, plan, FIRST_ROWS).catch(() => undefined);
      // Typed on meanwhile: that name's search replaces these rows, which drawn now would land under its keys.
      if (first && typed.current.text === search) setFirstRows({ filters, rows: first });
      if (!(await quietOn(typed, search, gone))) return { filters, rows: first ?? [] };
    }
    return { filters, rows: await api.listMembers(search, status, plan) };
  }, [search, status, plan]);

  const whole = list.data?.filters === filters ? list.data.rows : undefined;
  const standIn = whole === undefined && list.loading && firstRows?.filters === filters ? firstRows.rows : undefined;
  // While other filters load, the table keeps what it shows: after a cleared
  // search its first rows (uncounted), never the answer of the search before
  // the clear.
  const shown = useRef<Shown>({ complete: false });
  let view: Shown;
  if (whole !== undefined) view = { rows: whole, complete: true };
  else if (standIn !== undefined) view = { rows: standIn, complete: false };
  else if (list.loading && shown.current.rows !== undefined) view = shown.current;
  else view = { rows: list.data?.rows, complete: list.data !== undefined };
  useEffect(() => {
    shown.current = view;
  });
  return {
    rows: view.rows,
    complete: view.complete,
    error: list.error,
    loading: list.loading,
    reload: list.reload,
  };
}
