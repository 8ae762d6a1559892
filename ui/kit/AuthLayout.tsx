import type { ReactNode } from "react";
import { BrandBlock } from "./BrandBlock";
import "./auth.css";

interface AuthLayoutProps {
  /** The left-hand panel; without it the form panel stands alone with the brand above the content. */
  story?: ReactNode;
  /** Sits at the top of the form panel (the theme switch). */
  tools?: ReactNode;
  /** A wide content column, for forms with several columns. */
  wide?: boolean;
  children: ReactNode;
}

/** The page outside the workspace: sign-in and first setup. */
export function AuthLayout({ story, tools, wide = false, children }: AuthLayoutProps) {
  return (
    <div className={story ? "auth-layout auth-split" : "auth-layout auth-single"}>
      {story && <aside className="auth-story">{story}</aside>}
      <main className="auth-form-panel">
        <div className="auth-tools">{tools}</div>
        <div className={wide ? "auth-content auth-wide" : "auth-content"}>
          {!story && <BrandBlock />}
          {children}
        </div>
      </main>
    </div>
  );
}
