import { BrandBlock } from "../kit/BrandBlock";
import { EmptyState } from "../kit/pieces";

// Stand-ins for the setup wizard and the sign-in screen until they are built.

export function SetupWizardPlaceholder() {
  return (
    <section className="first-screen">
      <div className="first-card card">
        <BrandBlock />
        <h1>Set up your gym</h1>
        <EmptyState>The setup wizard will appear here in a coming update.</EmptyState>
      </div>
    </section>
  );
}

export function SignInPlaceholder({ gymName }: { gymName: string | null }) {
  return (
    <section className="first-screen">
      <div className="first-card card">
        <BrandBlock product="Gym" />
        {gymName && <p className="eyebrow">{gymName}</p>}
        <h1>Welcome back.</h1>
        <p className="muted">Sign in to open your gym workspace.</p>
        <EmptyState>The sign-in form will appear here in a coming update.</EmptyState>
      </div>
    </section>
  );
}
