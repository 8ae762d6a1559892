import { api } from "../kit/api";
import { pickFile } from "../kit/dialogs";
import { errorText } from "../kit/errorText";
import type { useAction } from "../kit/useAction";

const BACKUP_FILTERS = [{ name: "Ombrelin backup", extensions: ["db"] }];

/**
 * A backup chosen in the native file dialog, restored with no owner password: the way in where no gym can be
 * read yet (before the setup, or over a damaged database). True once restored; a cancelled dialog is false and
 * shows nothing, a failure shows the back end's text through the screen's action.
 */
export async function restoreChosenBackup({ run, setError }: Pick<ReturnType<typeof useAction>, "run" | "setError">) {
  let path: string | null;
  try {
    path = await pickFile({ filters: BACKUP_FILTERS });
  } catch (failure) {
    setError(errorText(failure));
    return false;
  }
  if (!path) return false;
  const chosen = path;
  const done = await run(async () => {
    await api.restoreBackup(chosen);
    return true;
  });
  return done === true;
}
