import { vi } from "vitest";
import * as shell from "../kit/shell";
import type { AppStatus, Role } from "../kit/types";

// A stand-in for the back end behind the mocked shell module: answers per
// command, records calls, and delivers events to the page's listeners.

type Answer = (args: Record<string, unknown>) => Promise<unknown>;

export function signedIn(role: Role, gymName: string | null = "Iron Temple"): AppStatus {
  return {
    setupComplete: true,
    user: { id: "u-1", fullName: "Olu Owner", username: "olu", role },
    gymName,
    version: "1.0.0",
    databaseProblem: null,
    backupWarning: null,
  };
}

export function fakeBackend(answers: Record<string, Answer>) {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  vi.mocked(shell.invoke).mockReset().mockImplementation((command: string, args = {}) => {
    const answer = answers[command];
    return (answer ? answer(args) : Promise.resolve(null)) as Promise<never>;
  });
  vi.mocked(shell.listen).mockReset().mockImplementation((event: string, handler: (payload: never) => void) => {
    const set = listeners.get(event) ?? new Set();
    listeners.set(event, set);
    const entry = handler as (payload: unknown) => void;
    set.add(entry);
    return () => set.delete(entry);
  });
  return {
    calls: (command: string) => vi.mocked(shell.invoke).mock.calls.filter(([name]) => name === command),
    emit: (event: string, payload: unknown = {}) => listeners.get(event)?.forEach((handler) => handler(payload)),
  };
}
