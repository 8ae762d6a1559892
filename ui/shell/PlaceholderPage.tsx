import { EmptyState } from "../kit/pieces";

/** Stands in for a screen that is not part of this version yet. */
export function PlaceholderPage({ title }: { title: string }) {
  return (
    <section className="page">
      <header className="page-head">
        <h1>{title}</h1>
      </header>
      <div className="card">
        <EmptyState>{title} will appear here in a coming update.</EmptyState>
      </div>
    </section>
  );
}
