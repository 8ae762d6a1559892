import { BookOpen, ChevronDown, LifeBuoy } from "lucide-react";
import { useState } from "react";
import { Link } from "react-router";
import { EmptyState, Field, api, useLoad } from "../../kit";
import { useGuide } from "../../kit/guide";
// The header file itself, not the settings index, which lists these sections.
import { SectionHeader } from "../../kit/SectionHeader";
import { FIRST_DAY_STEPS, type GuideTopic, findTopics } from "./guideTopics";
import "./audit.css";
import { countText } from "../../kit/counts";

function TopicCard({ topic }: { topic: GuideTopic }) {
  return (
    <details className="guide-topic">
      <summary>
        <span className="guide-topic-text">
          <strong>{topic.title}</strong>
          <small className="muted">{topic.summary}</small>
        </span>
        <ChevronDown size={16} aria-hidden="true" className="guide-chevron" />
      </summary>
      <ol className="guide-steps">
        {topic.steps.map((step) => (
          <li key={step}>{step}</li>
        ))}
      </ol>
      {topic.link && (
        <Link className="button button-small" to={topic.link.to}>
          {topic.link.label}
        </Link>
      )}
    </details>
  );
}

/** Help topics written into the program, searchable. */
export function UserGuideSection() {
  const startGuide = useGuide();
  const [search, setSearch] = useState("");
  // The machine is set up with the gym's own port; until it is known the topic points to where it shows.
  const settings = useLoad(() => api.getSettings(), []);
  const topics = findTopics(search, settings.data?.gatewayPort ?? null);
  const searching = search.trim() !== "";

  return (
    <div className="card settings-card">
      <SectionHeader
        eyebrow="Help for everyday work"
        title="User guide"
        icon={LifeBuoy}
        description="Find a topic and follow the steps at your own pace."
      />
      <div className="guide-intro">
        <span className="guide-chip" aria-hidden="true">
          <BookOpen size={18} />
        </span>
        <div className="guide-intro-text">
          <strong>New here? Start with a quick walk around.</strong>
          <small className="muted">The animated pointer shows you where everything is.</small>
        </div>
        <button type="button" className="button button-small" onClick={startGuide}>
          Start tour
        </button>
      </div>
      <Field label="Search the guide">
        <input
          type="search"
          placeholder="Try fingerprint, backup or renew…"
          value={search}
          onChange={(event) => setSearch(event.target.value)}
        />
      </Field>
      {!searching && (
        <div className="guide-first-day">
          <strong>Your first day in four steps</strong>
          <ol className="guide-first-steps">
            {FIRST_DAY_STEPS.map((step, i) => (
              <li key={step}>
                <span className="guide-counter" aria-hidden="true">
                  {i + 1}
                </span>
                {step}
              </li>
            ))}
          </ol>
        </div>
      )}
      <small className="muted guide-count">
        {countText(topics.length, "topic", "topics")}
      </small>
      {topics.length === 0 ? (
        <EmptyState>No topics match “{search}”.</EmptyState>
      ) : (
        <div className="guide-topics">
          {topics.map((topic) => (
            <TopicCard key={topic.title} topic={topic} />
          ))}
        </div>
      )}
    </div>
  );
}
