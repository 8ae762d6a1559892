import { shellApi } from "./api";

/**
 * Tells the back end that the main window's page is up: WORKSPACE now and
 * INTERFACE on the page's next turn. The splash does not depend on either
 * answer, so failures are ignored.
 */
export function reportStartupStages(): void {
  shellApi.startupReport("WORKSPACE").catch(() => {});
  setTimeout(() => {
    shellApi.startupReport("INTERFACE").catch(() => {});
  }, 0);
}
