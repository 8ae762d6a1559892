import { useRef, useState } from "react";
import { api } from "../kit/api";
import type { MemberRow } from "../kit";
import { useLoad } from "../kit/useLoad";

/** Members asked for alone when the screen opens: a tall window's worth and the margin. */
export const FIRST_ROWS = 60;

/**
 * The members list for the filters. When the screen opens, its first rows are
 * asked for beside the whole list, so a large gym's list shows at once
 * instead of after the whole answer. They stand in only until the first whole
 * answer (which starts with the same rows), only for the filters they were
 * asked with, and are never counted: `complete` tells when `rows` is the
 * whole answer.
 */
export function useMemberList(search: string, status: string, plan: string) {
  const filters = JSON.stringify([search, status, plan]);
  const [firstRows, setFirstRows] = useState<{ filters: string; rows: MemberRow[] }>();
  const askedFirst = useRef(false);
  const list = useLoad(() => {
    if (!askedFirst.current) {
      askedFirst.current = true;
      // Its failure says nothing: the whole list's own answer reports it.
      api.listMembers(search, status, plan, FIRST_ROWS).then(
        (rows) => setFirstRows({ filters, rows }),
        () => {},
      );
    }
    return api.listMembers(search, status, plan);
  }, [search, status, plan]);

  const complete = list.data !== undefined;
  const standIn = !complete && list.loading && firstRows?.filters === filters ? firstRows.rows : undefined;
  return { rows: list.data ?? standIn, complete, error: list.error, loading: list.loading, reload: list.reload };
}
