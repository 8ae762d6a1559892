import type { ReactNode } from "react";
import { useVirtualRows } from "./useVirtualRows";

interface VirtualTableBodyProps<Row> {
  rows: Row[];
  /** How many columns the table has, for the spacer rows. */
  columns: number;
  estimateSize: number;
  rowKey: (row: Row) => string;
  cells: (row: Row) => ReactNode;
  /** A click or Enter on a row. */
  onOpen?: (row: Row) => void;
}

/**
 * The body of a long table, drawing only the rows in view; spacer rows hold
 * the room of the others so the header and columns stay as they are. The
 * table gives `aria-rowcount` (rows + 1 for its header) so assistive
 * technology counts every row, not only the drawn ones.
 */
export function VirtualTableBody<Row>({ rows, columns, estimateSize, rowKey, cells, onOpen }: VirtualTableBodyProps<Row>) {
  const list = useVirtualRows<HTMLTableSectionElement>({
    count: rows.length,
    estimateSize,
    onOpen: onOpen && ((index) => onOpen(rows[index])),
    rowKey: (index) => rowKey(rows[index]),
  });
  return (
    <tbody ref={list.bodyRef}>
      {list.segments.map((segment) => {
        if (segment.kind === "gap") {
          return (
            <tr key={segment.key} className="virtual-gap" aria-hidden="true">
              <td colSpan={columns} style={{ height: segment.size, padding: 0, border: 0 }} />
            </tr>
          );
        }
        const row = rows[segment.index];
        return (
          <tr
            key={rowKey(row)}
            {...list.rowProps(segment.index)}
            aria-rowindex={segment.index + 2}
            onClick={onOpen && (() => onOpen(row))}
          >
            {cells(row)}
          </tr>
        );
      })}
    </tbody>
  );
}
