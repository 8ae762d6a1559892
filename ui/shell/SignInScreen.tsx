import { ArrowRight } from "lucide-react";
import { type FormEvent, type ReactNode, useState } from "react";
import { AuthLayout } from "../kit/AuthLayout";
import { BrandBlock } from "../kit/BrandBlock";
import { Alert, Badge, Field } from "../kit/pieces";
import { placeRefusal, type RefusalFields } from "../kit/refusals";
import { PasswordField } from "../kit/PasswordField";
import { useAction } from "../kit/useAction";
import { shellApi } from "./api";
import "./firstScreens.css";

// An unknown address and an owner's wrong password both answer false; the
// back end does not say which, so neither does the screen.
const NOT_SIGNED_IN = "Incorrect email or password.";
// Shown at the password: the address is kept as typed, the password is what is typed again.
const FIELD_REFUSALS: RefusalFields<"password"> = [["password", (m) => m === NOT_SIGNED_IN]];

const SAMPLE_CHECK_INS = [
  { time: "06:02", plan: "Monthly · ends 14 Dec", badge: "Allowed", tone: "success" },
  { time: "06:15", plan: "Annual · ends 3 Aug", badge: "Allowed", tone: "success" },
  { time: "06:21", plan: "Monthly · ended yesterday", badge: "Renew", tone: "danger" },
] as const;

function Story({ version }: { version: string | null }) {
  return (
    <>
      <BrandBlock product="Gym" />
      <div className="story-text">
        <p className="eyebrow">Gym management</p>
        <h2 className="story-headline">
          Your front desk.
          <br />
          Ready for check-in.
        </h2>
        <p className="story-lead">Manage memberships, payments and attendance from one front desk.</p>
      </div>
      <section className="story-sample card" aria-label="Example of the front-desk screen">
        <p className="eyebrow">Sample front desk</p>
        <h3>This morning’s check-ins</h3>
        <ul>
          {SAMPLE_CHECK_INS.map((row) => (
            <li key={row.time}>
              <span className="sample-time">{row.time}</span>
              <span className="sample-plan">{row.plan}</span>
              <Badge tone={row.tone}>{row.badge}</Badge>
            </li>
          ))}
        </ul>
      </section>
      {version && <p className="story-version">Velmar Gym · Version {version}</p>}
    </>
  );
}

interface SignInScreenProps {
  gymName: string | null;
  version: string | null;
  onSignedIn: () => void;
  /** The theme switch, at the top of the form panel. */
  tools?: ReactNode;
}

export function SignInScreen({ gymName, version, onSignedIn, tools }: SignInScreenProps) {
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const { busy, error, setError, run } = useAction();

  const { errorOf, formError } = placeRefusal(error, FIELD_REFUSALS);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    const signedIn = await run(() => shellApi.localEmailLogin(email, password));
    if (signedIn === true) onSignedIn();
    else if (signedIn === false) setError(NOT_SIGNED_IN);
  };

  return (
    <AuthLayout story={<Story version={version} />} tools={tools}>
      <form className="auth-card card" onSubmit={(event) => void submit(event)}>
        {gymName && <p className="eyebrow">{gymName}</p>}
        <h1>Welcome back.</h1>
        <p className="muted">Sign in to open your gym workspace.</p>
        <Field label="Email address">
          <input
            type="email"
            required
            placeholder="name@example.com"
            autoComplete="email"
            // The one thing to do here; after a lock the focus would otherwise be left on the page.
            autoFocus
            value={email}
            onChange={(event) => setEmail(event.target.value)}
          />
        </Field>
        <Field label="Password" error={errorOf("password")}>
          <PasswordField
            required
            autoComplete="current-password"
            value={password}
            onChange={(event) => setPassword(event.target.value)}
          />
        </Field>
        <Alert tone="danger">{formError}</Alert>
        <button type="submit" className="button button-primary auth-submit" disabled={busy}>
          {busy ? (
            "Please wait…"
          ) : (
            <>
              Sign in to continue
              <ArrowRight size={18} aria-hidden="true" />
            </>
          )}
        </button>
      </form>
    </AuthLayout>
  );
}
