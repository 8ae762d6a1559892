import { RotateCw } from "lucide-react";
import { Badge } from "../kit/pieces";

interface ErrorPageProps {
  detail?: string;
  onRetry: () => void;
  /** Shown as "Back to overview" only when given. */
  onHome?: () => void;
}

export function ErrorPage({ detail, onRetry, onHome }: ErrorPageProps) {
  return (
    <section className="error-page">
      <div className="error-card card">
        <span className="error-mark" aria-hidden="true">
          !
        </span>
        <p className="eyebrow">This page couldn’t open</p>
        <h1>
          A small pause.
          <br />
          A fresh start.
        </h1>
        <p className="error-text">
          Your data is safe and fingerprint attendance is still running. Try again, or go back to the overview.
        </p>
        {detail && (
          <div className="error-detail" role="alert">
            <Badge tone="danger">{detail}</Badge>
          </div>
        )}
        <div className="error-actions">
          {onHome && (
            <button type="button" className="button" onClick={onHome}>
              Back to overview
            </button>
          )}
          <button type="button" className="button button-primary" onClick={onRetry}>
            <RotateCw size={16} aria-hidden="true" />
            Try again
          </button>
        </div>
      </div>
    </section>
  );
}
