import { accessLabels, type Tone } from "../kit/labels";
import { useToast } from "../kit/toast";
import type { PunchNotice } from "../kit/types";
import { useEvent } from "../kit/useEvent";

export interface PunchToast {
  text: string;
  tone: Tone;
  title: string;
}

/** The toast a punch deserves; a repeated scan deserves none. */
export function punchToast(punch: PunchNotice): PunchToast | null {
  switch (punch.kind) {
    case "CHECKED_IN":
      if (punch.accessStatus === "OK") {
        return { text: `${punch.memberName} checked in.`, tone: "success", title: "Checked in" };
      }
      return {
        text: `${punch.memberName} checked in, but: ${accessLabels[punch.accessStatus ?? ""] ?? punch.accessStatus ?? ""}.`,
        tone: "warning",
        title: "Please check",
      };
    case "STAFF":
      return { text: `${punch.staffName} scanned in or out.`, tone: "info", title: "Staff attendance" };
    case "UNKNOWN_USER":
      return {
        text: `Machine user #${punch.deviceUserId} isn't linked to a member. Link it on the Fingerprint page.`,
        tone: "warning",
        title: "Unknown fingerprint",
      };
    default:
      return null;
  }
}

/** Announces every punch and check-in while the workspace is shown. */
export function usePunchToasts(): void {
  const toast = useToast();
  useEvent("attendance:punch", (punch) => {
    const shown = punchToast(punch);
    if (shown) toast(shown.text, shown.tone, { title: shown.title });
  });
}
