/** Whether a refusal is about a text, by the back end's words for one too long or holding control characters. */
export const limitRefused = (what: string) => (message: string) =>
  message.startsWith(`Keep ${what} to `) || message === `Remove the control characters from ${what}.`;

/** A form's fields, each with what tells that a refusal of the back end is about it. */
export type RefusalFields<K extends string> = [field: K, about: (message: string) => boolean][];

/** The field a refusal names, or null when it names none of them (it is then shown for the whole form). */
export function refusedField<K extends string>(message: string | null | undefined, fields: RefusalFields<K>): K | null {
  if (!message) return null;
  return fields.find(([, about]) => about(message))?.[0] ?? null;
}

/**
 * A refusal placed where every form shows it: beside the field it names (the
 * kit's `Field` then marks that field and gives it the keyboard), else for the
 * whole form. Never both, so it is read once.
 */
export function placeRefusal<K extends string>(message: string | null | undefined, fields: RefusalFields<K>) {
  const field = refusedField(message, fields);
  return {
    errorOf: (key: K): string | undefined => (field === key && message ? message : undefined),
    formError: field ? "" : (message ?? ""),
  };
}
