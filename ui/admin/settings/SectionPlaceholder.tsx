import { EmptyState } from "../../kit";

/** Holds a section's place until its screen is built. */
export function SectionPlaceholder({ title }: { title: string }) {
  return (
    <div className="card settings-card">
      <h2>{title}</h2>
      <EmptyState>{title} will appear here in a coming update.</EmptyState>
    </div>
  );
}
