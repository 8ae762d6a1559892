// The typed link to the back end: every command's arguments and result and
// every event's payload, printed from the back end's command table at build
// time (link.generated.ts). A renamed key or a changed result breaks the
// type check, not the screen.

import type { Commands, Events } from "./link.generated";

export type * from "./link.generated";

export type CommandName = keyof Commands;
export type ArgsOf<K extends CommandName> = Commands[K]["args"];
export type ResultOf<K extends CommandName> = Commands[K]["result"];
/** The arguments of `invoke`: none needed when every key is optional. */
export type ArgsParam<K extends CommandName> =
  Record<string, never> extends ArgsOf<K> ? [args?: ArgsOf<K>] : [args: ArgsOf<K>];

export type EventName = keyof Events;
export type PayloadOf<K extends EventName> = Events[K];
