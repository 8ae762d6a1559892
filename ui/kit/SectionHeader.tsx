import type { LucideIcon } from "lucide-react";

interface SectionHeaderProps {
  eyebrow: string;
  title: string;
  icon: LucideIcon;
  description?: string;
}

/** The heading every settings section card starts with. */
export function SectionHeader({ eyebrow, title, icon: Icon, description }: SectionHeaderProps) {
  return (
    <header className="section-header">
      <p className="eyebrow">{eyebrow}</p>
      <h2>
        <Icon size={20} aria-hidden="true" />
        <span>{title}</span>
      </h2>
      {description && <p className="muted section-header-text">{description}</p>}
    </header>
  );
}
