import { Database } from "lucide-react";
import { useState } from "react";
import { useNavigate } from "react-router";
import {
  Alert,
  api,
  DangerButton,
  Field,
  formatDateTime,
  type ExportResult,
  Modal,
  PasswordField,
  pickFile,
  placeRefusal,
  type RefusalFields,
  pickSavePath,
  todayText,
  useAction,
  useLoad,
  useToast,
} from "../../kit";
import { useApp } from "../../kit/AppContext";
import { SectionHeader } from "../../kit/SectionHeader";
import { settingsApi } from "./api";
import { countText } from "../../kit/counts";

const BACKUP_FILTER = { name: "Ombrelin backup", extensions: ["db"] };
const EXPORT_FILTER = { name: "Ombrelin export", extensions: ["ombrelin-export"] };

// The dialog's only field takes the keyboard when it opens, as in every other dialog.
const focusOnOpen = (input: HTMLInputElement | null) => input?.focus();

const RESTORE_REFUSALS: RefusalFields<"password"> = [["password", (m) => m === "Incorrect owner password."]];

export const kilobytes = (bytes: number) => Math.round(bytes / 1024);

export function exportMessage(result: Pick<ExportResult, "counts">): string {
  const counts: Record<string, number | undefined> = result.counts ?? {};
  const count = (key: string) => counts[key] ?? 0;
  return `Exported ${countText(count("members"), "member", "members")}, ${countText(count("payments"), "payment", "payments")} and ${countText(count("attendance"), "check-in", "check-ins")}.`;
}

export function BackupsSection() {
  const { user, refresh } = useApp();
  const navigate = useNavigate();
  const owner = user.role === "OWNER";
  const backups = useLoad(() => settingsApi.listAutoBackups(), []);
  const action = useAction();
  const toast = useToast();
  const [restorePath, setRestorePath] = useState<string | null>(null);
  const [password, setPassword] = useState("");
  const [exported, setExported] = useState("");
  const list = backups.data ?? [];
  const restoreRefusal = placeRefusal(action.error, RESTORE_REFUSALS);

  async function backUpNow() {
    const path = await pickSavePath({ defaultPath: `ombrelin-backup-${todayText()}.db`, filters: [BACKUP_FILTER] });
    if (!path) return;
    const saved = await action.run(() => settingsApi.createBackup(path));
    if (!saved) return;
    toast(`Backup saved (${kilobytes(Number(saved.bytes))} KB). Keep a copy on a USB drive or another PC.`);
    void backups.reload();
  }

  async function chooseRestore() {
    const path = await pickFile({ filters: [BACKUP_FILTER] });
    if (!path) return;
    action.setError("");
    setRestorePath(path);
  }

  async function restore() {
    if (!restorePath) return;
    const done = await action.run(async () => {
      await api.restoreBackup(restorePath, password);
      return true;
    });
    if (!done) return;
    setRestorePath(null);
    // The restore signed everybody out: the refreshed status leads to sign-in, and the next
    // sign-in opens the overview as after Lock, not this section of another gym's data.
    navigate("/");
    await refresh();
  }

  async function exportData() {
    const path = await pickSavePath({ defaultPath: `ombrelin-export-${todayText()}.ombrelin-export`, filters: [EXPORT_FILTER] });
    if (!path) return;
    const result = await action.run(() => settingsApi.exportData(path));
    if (result) setExported(exportMessage(result));
  }

  return (
    <>
      <div className="card settings-card">
        <SectionHeader
          eyebrow="Keep your data safe"
          title="Backups & recovery"
          icon={Database}
          description="Ombrelin saves a copy on this PC every day and keeps the last 14. If the PC fails, only a copy stored somewhere else can save your data, so back up to a USB drive regularly."
        />
        <div className="settings-actions settings-actions-start">
          <button type="button" className="button button-primary" disabled={action.busy} onClick={() => void backUpNow()}>
            Back up now
          </button>
          {owner && (
            <button type="button" className="button" disabled={action.busy} onClick={() => void chooseRestore()}>
              Restore from a backup
            </button>
          )}
        </div>
        {list.length > 0 && (
          <p className="muted settings-small">
            Latest automatic copy: {formatDateTime(list[0].createdAt)} · {list.length} kept on this PC
          </p>
        )}
        {restorePath === null && <Alert tone="danger">{action.error}</Alert>}
      </div>

      {owner && (
        <div className="card settings-card">
          <h3 className="settings-card-title">Export for an upgrade</h3>
          <p className="muted settings-small">
            Members, plans, payments, attendance and fingerprint links all come along; fingerprints stay on the machine, so
            nobody re-enrols.
          </p>
          <div className="settings-actions settings-actions-start">
            <button type="button" className="button" disabled={action.busy} onClick={() => void exportData()}>
              {action.busy ? "Exporting…" : "Export data"}
            </button>
          </div>
          <Alert tone="success">{exported}</Alert>
        </div>
      )}

      {restorePath !== null && (
        <Modal
          title="Restore from a backup"
          onClose={() => setRestorePath(null)}
          footer={
            <>
              <button type="button" className="button button-ghost" onClick={() => setRestorePath(null)}>
                Cancel
              </button>
              <DangerButton look="solid" disabled={action.busy || password === ""} onClick={() => void restore()}>
                Replace all data
              </DangerButton>
            </>
          }
        >
          <div className="restore-body">
            <Alert tone="warning">
              All current data on this PC will be replaced by the backup. A safety copy of the current data is saved first.
            </Alert>
            <code className="restore-path">{restorePath}</code>
            <Field label="Owner password" error={restoreRefusal.errorOf("password")}>
              <PasswordField
                ref={focusOnOpen}
                required
                autoComplete="current-password"
                value={password}
                onChange={(event) => setPassword(event.target.value)}
              />
            </Field>
            <Alert tone="danger">{restoreRefusal.formError}</Alert>
          </div>
        </Modal>
      )}
    </>
  );
}
