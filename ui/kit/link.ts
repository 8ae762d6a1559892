// The typed link to the back end: every command's arguments and result and
// every event's payload, printed from the back end's command table at build
// time (link.generated.ts). A renamed key or a changed result breaks the
// type check, not the screen.

import type { Commands, Events } from "./link.generated";
import * as shell from "./shell";

export type * from "./link.generated";

export type CommandName = keyof Commands;
export type ArgsOf<K extends CommandName> = Commands[K]["args"];
export type ResultOf<K extends CommandName> = Commands[K]["result"];
/** The arguments of `invoke`: none needed when every key is optional. */
export type ArgsParam<K extends CommandName> =
  Record<string, never> extends ArgsOf<K> ? [args?: ArgsOf<K>] : [args: ArgsOf<K>];

export type EventName = keyof Events;
export type PayloadOf<K extends EventName> = Events[K];

/** Calls one command with its declared arguments; answers its declared result. */
export function invoke<K extends CommandName>(command: K, ...args: ArgsParam<K>): Promise<ResultOf<K>> {
  const answer = args.length === 0 ? shell.invoke(command) : shell.invoke(command, args[0] as Record<string, unknown>);
  // The one place the answer's type is taken on trust: the back end's tests
  // hold every answer to the declaration these types are printed from.
  return answer as Promise<ResultOf<K>>;
}

/** Listens to one back-end event with its declared payload; the answer stops listening. */
export function listen<K extends EventName>(event: K, handler: (payload: PayloadOf<K>) => void): shell.Unlisten {
  return shell.listen(event, (payload) => handler(payload as PayloadOf<K>));
}
