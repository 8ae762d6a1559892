import { ChevronRight } from "lucide-react";
import { useEffect, useRef } from "react";
import { Navigate, NavLink, useParams } from "react-router";
import { focusHeading } from "../../kit/focus";
import { useApp } from "../../kit/AppContext";
import { visibleSections } from "./sections";
import { useSettingsLanguage, type SettingsLanguage } from "./useSettingsLanguage";
import "./settings.css";

const LANGUAGES: { value: SettingsLanguage; label: string }[] = [
  { value: "en", label: "English" },
  { value: "si", label: "සිංහල" },
  { value: "ta", label: "தமிழ்" },
];

export function SettingsPage() {
  const { user, status } = useApp();
  const { section: sectionId } = useParams();
  const { language, setLanguage, t } = useSettingsLanguage();
  const sections = visibleSections(user.role);
  const current = sections.find((section) => section.id === sectionId);
  const body = useRef<HTMLDivElement>(null);
  const shownSection = useRef(current?.id);

  // A section chosen from the list comes into view with the keyboard on its heading; the first one shown stays put.
  useEffect(() => {
    if (!current || shownSection.current === current.id) return;
    const first = shownSection.current === undefined;
    shownSection.current = current.id;
    if (!first) return focusHeading(body.current, { selector: "h2", scroll: true });
  }, [current]);

  if (!current) {
    if (sections.length === 0) return null;
    return <Navigate to={`/settings/${sections[0].id}`} replace />;
  }
  const { Component } = current;

  return (
    <section className="page settings-page">
      <header className="page-head settings-head">
        <div>
          <p className="eyebrow">{status.gymName ?? ""} / workspace</p>
          <h1>{t("Workspace settings")}</h1>
          <p className="muted">One place for the details that make your gym yours.</p>
        </div>
        <label className="field settings-language">
          <span className="field-label">{t("Language")}</span>
          <select className="input" value={language} onChange={(event) => setLanguage(event.target.value as SettingsLanguage)}>
            {LANGUAGES.map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </select>
        </label>
      </header>

      <div className="settings-layout">
        <nav className="card settings-nav" aria-label="Settings sections">
          {sections.map(({ id, label, icon: Icon }) => (
            <NavLink key={id} to={`/settings/${id}`} className="settings-nav-link">
              <Icon size={18} aria-hidden="true" />
              <span>{t(label)}</span>
              <ChevronRight size={16} aria-hidden="true" className="settings-nav-chevron" />
            </NavLink>
          ))}
        </nav>
        <div ref={body} className="settings-body">
          <Component key={current.id} />
          <p className="muted settings-note">
            <strong>Local, by design.</strong> Members, payments and attendance stay on this computer; nothing is sent online
            except update checks.
          </p>
        </div>
      </div>
    </section>
  );
}
