import { dialog, type DialogFilter, type QuestionOptions } from "./shell";

// What screens ask of the desktop's dialogs, in the shape they use: one path
// or nothing, several paths or none, yes or no.

export type { DialogFilter, QuestionOptions };

export interface PickOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** One existing file, or null when the person cancels. */
export async function pickFile(options: PickOptions = {}): Promise<string | null> {
  const paths = await dialog.open({ ...options, multiple: false, directory: false });
  return paths?.[0] ?? null;
}

/** Any number of existing files; empty when the person cancels. */
export async function pickFiles(options: PickOptions = {}): Promise<string[]> {
  return (await dialog.open({ ...options, multiple: true, directory: false })) ?? [];
}

/** One folder, or null when the person cancels. */
export async function pickFolder(options: Omit<PickOptions, "filters"> = {}): Promise<string | null> {
  const paths = await dialog.open({ ...options, multiple: false, directory: true });
  return paths?.[0] ?? null;
}

/** Where to write a new file, or null when the person cancels. */
export function pickSavePath(options: PickOptions = {}): Promise<string | null> {
  return dialog.save(options);
}

/** Asks a yes-or-no question in a native window; true for the first button. */
export function askQuestion(message: string, options: QuestionOptions = {}): Promise<boolean> {
  return dialog.ask(message, options);
}
