import { api } from "../kit/api";

/**
 * Tells the back end that the main window's page is up: WORKSPACE now and
 * INTERFACE on the page's next turn. The splash does not depend on either
 * answer, so failures are ignored.
 */
export function reportStartupStages(): void {
  api.startupReport("WORKSPACE").catch(() => {});
  setTimeout(() => {
    api.startupReport("INTERFACE").catch(() => {});
  }, 0);
}
