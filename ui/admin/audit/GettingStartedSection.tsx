import { BookOpen } from "lucide-react";
import { useGuide } from "../../kit/guide";
// The header file itself, not the settings index, which lists these sections.
import { SectionHeader } from "../../kit/SectionHeader";

/** Replays the animated walk around the workspace. */
export function GettingStartedSection() {
  const startGuide = useGuide();
  return (
    <div className="card settings-card">
      <SectionHeader
        eyebrow="A friendly walk around"
        title="Getting started"
        icon={BookOpen}
        description="Follow the animated pointer around members, attendance, the fingerprint machine and payments to see where everything lives. The guide doesn’t create or change anything."
      />
      <div className="guide-start">
        <button type="button" className="button button-primary" onClick={startGuide}>
          Replay the dashboard guide
        </button>
        <small className="muted">
          Skip any time with “Skip guide” or Escape. Animations are reduced when your PC asks for less motion.
        </small>
      </div>
    </div>
  );
}
