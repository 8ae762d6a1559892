// What the measurement scripts share: percentiles and resident memory.
// Figures are printed, never asserted.

import { readFileSync } from "node:fs";
import { groupMembers } from "./harness.js";

/** The p-th percentile of `values` (0 for none). */
export function percentile(values, p) {
  if (!values.length) return 0;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

/** A process's resident memory in MiB (0 once it has gone). */
export function rssMiB(pid) {
  try {
    return Number(/^VmRSS:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0) / 1024;
  } catch {
    return 0;
  }
}

/** The web processes of a program's pages, in the process group `pgid` (the comm name is cut at 15). */
export function webProcessesRssMiB(pgid) {
  return groupMembers(pgid)
    .filter((p) => p.comm.startsWith("WebKitWebProces"))
    .reduce((sum, p) => sum + rssMiB(p.pid), 0);
}
