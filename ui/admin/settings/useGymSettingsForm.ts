import { useCallback, useEffect, useState } from "react";
import { api, errorText, type GymSettings, useAction, useToast } from "../../kit";
import { useApp } from "../../kit/AppContext";
import { settingsApi } from "./api";

/**
 * One section's own copy of the gym settings: loaded once when the section
 * opens, edited in place, saved whole.
 */
export function useGymSettingsForm() {
  const [form, setForm] = useState<GymSettings | null>(null);
  const [loadError, setLoadError] = useState("");
  const action = useAction();
  const toast = useToast();
  const { refresh } = useApp();

  useEffect(() => {
    let active = true;
    api.getSettings().then(
      (settings) => active && setForm(settings),
      (failure) => active && setLoadError(errorText(failure)),
    );
    return () => {
      active = false;
    };
  }, []);

  const save = useCallback(
    async (edited?: GymSettings): Promise<boolean> => {
      const record = edited ?? form;
      if (!record) return false;
      const saved = await action.run(async () => {
        await settingsApi.updateSettings({
          ...record,
          gatewayPort: Number(record.gatewayPort),
          duplicateWindowMinutes: Number(record.duplicateWindowMinutes),
        });
        return true;
      });
      if (!saved) return false;
      toast("Settings saved.");
      await refresh();
      return true;
    },
    [form, action.run, toast, refresh],
  );

  return { form, setForm, loadError, save, busy: action.busy, error: action.error };
}
