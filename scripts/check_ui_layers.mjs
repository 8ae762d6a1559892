#!/usr/bin/env node
// Checks the interface's layers from its imports: the kit at the bottom
// imports nothing of ours above it, an area imports the kit, its own files
// and other areas only through their public face (index.ts), the frame
// (shell/) sits on top, and no files import one another in a loop. Tests and
// their helpers (*.test.*, test*.ts[x], *.fixture.ts) stand outside the
// layers and are only checked for loops.
// Usage: node scripts/check_ui_layers.mjs [ui folder]

import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";

const ui = resolve(process.argv[2] ?? join(dirname(new URL(import.meta.url).pathname), "..", "ui"));
const skipped = new Set(["node_modules", "dist"]);

function sources(folder) {
  const found = [];
  for (const name of readdirSync(folder)) {
    if (skipped.has(name)) continue;
    const path = join(folder, name);
    if (statSync(path).isDirectory()) found.push(...sources(path));
    else if (/\.tsx?$/.test(name) && !name.endsWith(".d.ts")) found.push(path);
  }
  return found;
}

const importPattern = /(?:^|[\s;])(?:import|export)\s[^;]*?from\s*["']([^"']+)["']|(?:^|[\s;(])import\s*\(?\s*["']([^"']+)["']/gm;

function resolveImport(from, spec) {
  const base = resolve(dirname(from), spec);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts"), join(base, "index.tsx")]) {
    if (existsSync(candidate) && statSync(candidate).isFile()) return candidate;
  }
  return null;
}

const name = (file) => relative(ui, file).split(sep).join("/");
const isTestSupport = (file) => /(\.test\.tsx?|\.fixture\.ts|\/test[A-Z][A-Za-z]*\.tsx?|\/shellMock\.ts)$/.test(name(file));
const isCode = (file) => /\.tsx?$/.test(file);

// The layer of a file: kit, shell (the frame), or the area it belongs to
// (admin's sections are areas of their own).
function layerOf(file) {
  const parts = name(file).split("/");
  if (parts[0] === "kit" || parts[0] === "shell") return parts[0];
  if (parts[0] === "admin" && parts.length > 2) return `admin/${parts[1]}`;
  if (parts.length === 1) return "root";
  return parts[0];
}

const files = sources(ui);
const edges = [];
const faults = [];
for (const file of files) {
  const text = readFileSync(file, "utf8")
    .replace(/\/\*[\s\S]*?\*\//g, "")
    .replace(/(^|[^:"'])\/\/.*$/gm, "$1");
  for (const match of text.matchAll(importPattern)) {
    const spec = match[1] ?? match[2];
    if (!spec.startsWith(".")) continue;
    const target = resolveImport(file, spec);
    if (!target) {
      if (!/\.(css|svg|png|jpg|woff2?)$/.test(spec)) faults.push(`${name(file)} imports ${spec}, which is not there`);
      continue;
    }
    if (!isCode(target)) continue;
    edges.push([file, target]);
    if (isTestSupport(file)) continue;
    const from = layerOf(file);
    const to = layerOf(target);
    if (from === to) continue;
    if (from === "kit") {
      faults.push(`${name(file)} is in the kit and imports ${name(target)} from above it`);
    } else if (to === "shell" && from !== "root") {
      faults.push(`${name(file)} imports ${name(target)} from the frame above it`);
    } else if (to !== "kit" && !/\/index\.tsx?$/.test(target)) {
      faults.push(`${name(file)} reaches into ${name(target)}: import the area's index.ts instead`);
    }
  }
}

// Loops: drop files that import nothing left or that nothing left imports,
// until only the loops remain.
const imports = new Map(files.map((file) => [file, new Set()]));
for (const [from, to] of edges) imports.get(from)?.add(to);
let remaining = new Set(files);
for (let changed = true; changed; ) {
  changed = false;
  for (const file of remaining) {
    const importsLeft = [...imports.get(file)].some((target) => remaining.has(target));
    const importedLeft = [...remaining].some((other) => imports.get(other).has(file));
    if (!importsLeft || !importedLeft) {
      remaining.delete(file);
      changed = true;
    }
  }
}
if (remaining.size > 0) {
  faults.push(`files import one another in a loop: ${[...remaining].map(name).sort().join(", ")}`);
}

if (faults.length > 0) {
  for (const fault of faults) console.error(`layer broken: ${fault}`);
  process.exit(1);
}
console.log(`interface layers hold: ${files.length} files, ${edges.length} imports, all downward or through an index, no loop`);
