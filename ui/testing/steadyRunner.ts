import { VitestTestRunner } from "vitest/runners";
import { resendingWhenLate, type SendReport } from "./steadyReports";

/**
 * Vitest's own runner whose progress reports are sent again when the main
 * process is late to take them. Vitest puts its report sender in place on
 * the runner after making it; the sender is wrapped as it is put there.
 */
export default class SteadyRunner extends VitestTestRunner {
  constructor(...args: ConstructorParameters<typeof VitestTestRunner>) {
    super(...args);
    let send: SendReport | undefined;
    Object.defineProperty(this, "onTaskUpdate", {
      configurable: true,
      get: () => send,
      set: (next: SendReport | undefined) => {
        send = next && resendingWhenLate(next);
      },
    });
  }
}
