import { useState } from "react";
import { Alert, Badge, EmptyState, api, formatAmount, isOwnerOrManager, useChangedRow, useLoad } from "../../kit";
import { useApp } from "../../kit/AppContext";
import { useFoldBelow } from "../../kit/useFoldBelow";
import { PackageDialog } from "./PackageDialog";
import type { PackageRow, PackageValues } from "./types";
import "../tables.css";
import "./packages.css";
import { lengthText } from "../../kit/counts";

const NEW_PACKAGE: PackageValues = { name: "", price: 0, durationValue: 1, durationUnit: "MONTHS" };

function editValues(row: PackageRow): PackageValues {
  return {
    id: row.id,
    name: row.name,
    description: row.description ?? "",
    price: row.price,
    durationValue: row.durationValue,
    durationUnit: row.durationUnit,
    isActive: row.isActive,
  };
}

/** The gym's price list; owners and managers keep it. */
export function PackagesPage() {
  const { user } = useApp();
  const manages = isOwnerOrManager(user.role);
  const [showRetired, setShowRetired] = useState(false);
  const [editing, setEditing] = useState<PackageValues | null>(null);
  const fold = useFoldBelow(940);
  // The row a save produced, reached through the header's button rather than its own: toasts keep clear of it.
  const [savedId, setSavedId] = useState<string | null>(null);
  const changedRow = useChangedRow();
  const { data: rows, error, loading, reload } = useLoad(
    () => api.listPackages(showRetired),
    [showRetired],
  );

  return (
    <section className="page packages-page">
      <header className="page-head packages-head">
        <div>
          <h1>Packages</h1>
          <p className="muted">Price changes apply to new sales only; existing plans keep the price they were sold at.</p>
        </div>
        <div className="packages-tools">
          <label className="check-label">
            <input type="checkbox" checked={showRetired} onChange={(event) => setShowRetired(event.target.checked)} /> Show
            retired
          </label>
          {manages && (
            <button type="button" className="button button-primary" onClick={() => setEditing(NEW_PACKAGE)}>
              + New package
            </button>
          )}
        </div>
      </header>

      <Alert tone="danger">{error}</Alert>

      <div className="card flush-card fit-card">
        <table className={`data-table fit-table packages-table ${fold}`}>
          <thead>
            <tr>
              <th>Package</th>
              <th>Length</th>
              <th className="numeric">Price</th>
              <th className="numeric">Active members</th>
              <th>Status</th>
              <th className="numeric">
                <span className="visually-hidden">Actions</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {(rows ?? []).map((row) => (
              <tr key={row.id} ref={row.id === savedId ? changedRow : undefined}>
                <td>
                  <span className="package-name">{row.name}</span>
                  {row.description && <small className="package-description">{row.description}</small>}
                </td>
                <td data-label="Length">{lengthText(row.durationValue, row.durationUnit)}</td>
                <td className="numeric" data-label="Price">
                  {formatAmount(row.price, row.currency)}
                </td>
                <td className="numeric" data-label="Active members">
                  {row.activeMembers}
                </td>
                <td data-label="Status">{row.isActive ? <Badge tone="success">offered</Badge> : <Badge>retired</Badge>}</td>
                <td className="fit-actions">
                  {manages && (
                    <button
                      type="button"
                      className="button button-small"
                      onClick={() => setEditing(editValues(row))}
                    >
                      Edit
                    </button>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
        {!loading && rows?.length === 0 && <EmptyState>No packages yet.</EmptyState>}
      </div>

      {editing && (
        <PackageDialog
          initial={editing}
          onClose={() => setEditing(null)}
          onSaved={(id) => {
            setEditing(null);
            setSavedId(id);
            void reload();
          }}
        />
      )}
    </section>
  );
}
