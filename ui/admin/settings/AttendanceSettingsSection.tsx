import { FingerprintPattern } from "lucide-react";
import { type FormEvent, useEffect, useState } from "react";
import { Alert, errorText, Field } from "../../kit";
import { autostart } from "../../kit/shell";
import { SectionHeader } from "../../kit/SectionHeader";
import { useGymSettingsForm } from "./useGymSettingsForm";

/** Whether the program starts with this PC's session: null until known. */
function useAutostart() {
  const [enabled, setEnabled] = useState<boolean | null>(null);
  const [error, setError] = useState("");

  const ask = () =>
    autostart.isEnabled().then(
      (answer) => setEnabled(answer),
      () => {},
    );

  useEffect(() => {
    void ask();
  }, []);

  async function change(next: boolean) {
    setError("");
    try {
      await (next ? autostart.enable() : autostart.disable());
    } catch (failure) {
      setError(errorText(failure));
    }
    await ask();
  }

  return { enabled, error, change };
}

export function AttendanceSettingsSection() {
  const { form, setForm, loadError, save, busy, error } = useGymSettingsForm();
  const startup = useAutostart();

  if (!form) return <Alert tone="danger">{loadError}</Alert>;

  function submit(event: FormEvent) {
    event.preventDefault();
    void save();
  }

  return (
    <form className="card settings-card" onSubmit={submit}>
      <SectionHeader
        eyebrow="Front desk"
        title="Attendance & fingerprint"
        icon={FingerprintPattern}
        description="How scans from the fingerprint machine become check-ins."
      />
      <div className="settings-grid">
        <Field label="Gateway port" hint="Must match the server port set on the fingerprint machine.">
          <input
            type="number"
            min={1024}
            max={65535}
            value={form.gatewayPort}
            onChange={(event) => setForm({ ...form, gatewayPort: Number(event.target.value) })}
          />
        </Field>
        <Field label="Ignore repeat scans within (minutes)" hint="Stops double check-ins when a member scans twice.">
          <input
            type="number"
            min={0}
            max={60}
            value={form.duplicateWindowMinutes}
            onChange={(event) => setForm({ ...form, duplicateWindowMinutes: Number(event.target.value) })}
          />
        </Field>
      </div>
      <label className="check-row">
        <input
          type="checkbox"
          checked={form.allowManualCheckin}
          onChange={(event) => setForm({ ...form, allowManualCheckin: event.target.checked })}
        />
        <span>Allow manual check-in from the front desk</span>
      </label>
      {startup.enabled !== null && (
        <label className="check-row">
          <input type="checkbox" checked={startup.enabled} onChange={(event) => void startup.change(event.target.checked)} />
          <span>Start Ombrelin when this PC starts (keeps attendance running after a restart)</span>
        </label>
      )}
      <Alert tone="danger">{error || startup.error}</Alert>
      <div className="settings-actions">
        <button type="submit" className="button button-primary" disabled={busy}>
          Save attendance settings
        </button>
      </div>
    </form>
  );
}
