import { readdirSync, readFileSync } from "node:fs";
import { join, relative, resolve } from "node:path";

/** Where the interface's sources start. */
export const uiRoot = resolve(__dirname, "..");

/** Every stylesheet of the interface, by path from ui/, in a fixed order. */
export function appStyleSheets(): { path: string; text: string }[] {
  const found: string[] = [];
  const walk = (folder: string) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      if (entry.name === "node_modules" || entry.name === "dist" || entry.name.startsWith(".")) continue;
      const path = join(folder, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.name.endsWith(".css")) found.push(path);
    }
  };
  walk(uiRoot);
  return found.sort().map((path) => ({ path: relative(uiRoot, path).split("\\").join("/"), text: readFileSync(path, "utf8") }));
}

/**
 * Puts every stylesheet into the test document, as the running app ends up
 * with them all once each area has been opened; returns the undo.
 */
export function loadAppStyles(): () => void {
  const elements = appStyleSheets().map(({ text }) => {
    const style = document.createElement("style");
    style.textContent = text;
    document.head.append(style);
    return style;
  });
  return () => elements.forEach((style) => style.remove());
}
