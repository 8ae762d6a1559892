/**
 * Wraps a load so that any number of requests costs at most one run in
 * flight and one more queued behind it. Requests made in the same turn as
 * the run started (one batch of events, two screens asking at once) share
 * that run. Each request's promise settles once a run that started no
 * earlier than the request has finished, so a caller that awaits it sees
 * data at least as new as its request.
 */
export function coalesce(run: () => Promise<void>): () => Promise<void> {
  let inFlight: Promise<void> | null = null;
  let startedThisTurn = false;
  let queued: Promise<void> | null = null;

  const start = (): Promise<void> => {
    const mine: Promise<void> = run().finally(() => {
      if (inFlight === mine) inFlight = null;
    });
    inFlight = mine;
    startedThisTurn = true;
    queueMicrotask(() => {
      startedThisTurn = false;
    });
    return mine;
  };

  return function request(): Promise<void> {
    if (queued) return queued;
    if (inFlight && startedThisTurn) return inFlight;
    if (!inFlight) return start();
    const ahead = inFlight;
    queued = ahead
      .catch(() => {})
      .then(() => {
        queued = null;
        return start();
      });
    return queued;
  };
}
