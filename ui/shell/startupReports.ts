import { invoke } from "../kit/shell";

/**
 * Tells the back end that the main window's page is up: WORKSPACE now and
 * INTERFACE on the page's next turn. The splash does not depend on either
 * answer, so failures are ignored.
 */
export function reportStartupStages(): void {
  invoke("startup_report", { stage: "WORKSPACE" }).catch(() => {});
  setTimeout(() => {
    invoke("startup_report", { stage: "INTERFACE" }).catch(() => {});
  }, 0);
}
