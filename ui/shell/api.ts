// Deep imports, as in the rest of the frame's first screens.
import { send } from "../kit/api";
import type { SetupInput } from "../kit/link";
import type { StartupStage } from "../kit/types";

/** The frame's commands: start-up, first setup and the session. */
export const shellApi = {
  startupReport: (stage: StartupStage) => send("startup_report", { stage }),
  appStatus: () => send("app_status"),
  completeSetup: (input: SetupInput) => send("complete_setup", { input }),
  localEmailLogin: (email: string, password: string) => send("local_email_login", { email, password }),
  logout: () => send("logout"),
};
