/** A worker's report of its tests' progress to the main process. */
export type SendReport = (...args: never[]) => Promise<unknown>;

const TIMED_OUT = 'Timeout calling "onTaskUpdate"';
/** Tries of one report: each waits up to a minute for the main process. */
export const REPORT_TRIES = 5;

/**
 * Sends a report again when the main process has not taken it in time. A
 * worker gives up on a report after a minute and fails the whole run though
 * every test passed; on a machine loaded far past its cores the main process
 * (or the worker, starved of its turn) can take longer. Each report carries
 * the whole state of the tasks it names, so a second copy changes nothing.
 */
export function resendingWhenLate<Send extends SendReport>(send: Send): Send {
  return (async (...args: Parameters<Send>) => {
    for (let tries = 1; ; tries++) {
      try {
        return await send(...args);
      } catch (failure) {
        if (tries >= REPORT_TRIES || !(failure instanceof Error) || !failure.message.includes(TIMED_OUT)) throw failure;
      }
    }
  }) as Send;
}
