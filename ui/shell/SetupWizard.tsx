import type { CountryCode } from "libphonenumber-js/max";
import { type FormEvent, Fragment, type ReactNode, useEffect, useMemo, useRef, useState } from "react";
import { AuthLayout } from "../kit/AuthLayout";
import { errorText } from "../kit/errorText";
import { Alert, Field } from "../kit/pieces";
import { PasswordField } from "../kit/PasswordField";
import { useAction } from "../kit/useAction";
import {
  currencyOptions,
  defaultTimeZone,
  internationalPhone,
  phoneCountries,
  timeZoneLabel,
  timeZoneOptions,
} from "../kit/setupLists";
import { shellApi } from "./api";
import { restoreChosenBackup } from "./restoreFromFile";
import {
  finishRefusalField,
  type PackageColumn,
  packageField,
  packageRefusal,
  type SetupField,
  STEP_OF_FIELD,
  stepRefusal,
} from "./setupChecks";
import "./firstScreens.css";

type Unit = "DAYS" | "MONTHS";

interface PackageRow {
  key: number;
  name: string;
  price: number;
  durationValue: number;
  durationUnit: Unit;
}

const STARTER_PACKAGES: Omit<PackageRow, "key">[] = [
  { name: "Day pass", price: 500, durationValue: 1, durationUnit: "DAYS" },
  { name: "Monthly", price: 5000, durationValue: 1, durationUnit: "MONTHS" },
  { name: "Quarterly", price: 13500, durationValue: 3, durationUnit: "MONTHS" },
  { name: "Annual", price: 48000, durationValue: 12, durationUnit: "MONTHS" },
];

const ERROR_LINE = "setup-error";

/** A field the wizard can mark: a field of its steps, or a column of a package row. */
type MarkedField = SetupField | ReturnType<typeof packageField>;

interface SetupForm {
  gymName: string;
  branchName: string;
  ownerName: string;
  ownerEmail: string;
  phoneCountry: CountryCode;
  phone: string;
  currency: string;
  address: string;
  timezone: string;
  password: string;
  confirmation: string;
  gatewayPort: number;
}

const startForm = (): SetupForm => ({
  gymName: "",
  branchName: "Main branch",
  ownerName: "",
  ownerEmail: "",
  phoneCountry: "LK",
  phone: "",
  currency: "LKR",
  address: "",
  timezone: defaultTimeZone(),
  password: "",
  confirmation: "",
  gatewayPort: 3000,
});

// A cleared number field holds 0.
const numberOf = (text: string) => (text === "" ? 0 : Number(text));

function ProgressMarks({ step }: { step: number }) {
  return (
    <div className="wizard-progress" aria-hidden="true">
      {[1, 2, 3].map((mark) => (
        <span key={mark} className={mark <= step ? "wizard-mark done" : "wizard-mark"} />
      ))}
    </div>
  );
}

interface SetupWizardProps {
  onComplete: () => void;
  /** The theme switch, at the top of the page. */
  tools?: ReactNode;
}

export function SetupWizard({ onComplete, tools }: SetupWizardProps) {
  const [form, setForm] = useState(startForm);
  const [step, setStep] = useState(1);
  const card = useRef<HTMLFormElement>(null);
  // The pressed button goes with its step; the keyboard starts at the new step's first field.
  useEffect(() => {
    card.current?.querySelector<HTMLElement>("input:not([disabled]):not([type=hidden]), select:not([disabled]), textarea")?.focus();
  }, [step]);
  // The field a refused step is about: marked, described by the error line, and given the keyboard.
  const [invalid, setInvalid] = useState<{ field: MarkedField } | null>(null);
  useEffect(() => {
    if (!invalid) return;
    const field = card.current?.querySelector<HTMLElement>(`[data-field="${invalid.field}"]`);
    field?.focus({ preventScroll: true });
    // With its label in view, and the error line under it.
    field?.closest(".field")?.scrollIntoView?.({ block: "nearest" });
    document.getElementById(ERROR_LINE)?.scrollIntoView?.({ block: "nearest" });
  }, [invalid, step]);
  const nextKey = useRef(STARTER_PACKAGES.length);
  const [packages, setPackages] = useState<PackageRow[]>(() => STARTER_PACKAGES.map((row, key) => ({ ...row, key })));
  const { busy, error, setError, run } = useAction();
  const currencies = useMemo(() => currencyOptions(form.currency), [form.currency]);
  const timeZones = useMemo(() => timeZoneOptions(startForm().timezone), []);

  const set =
    <K extends keyof SetupForm>(key: K) =>
    (value: SetupForm[K]) =>
      setForm((current) => ({ ...current, [key]: value }));
  const text = (key: { [K in keyof SetupForm]: SetupForm[K] extends string ? K : never }[keyof SetupForm]) => ({
    value: form[key],
    onChange: (event: { target: { value: string } }) => set(key)(event.target.value as never),
  });

  const changeRow = (key: number, change: Partial<PackageRow>) =>
    setPackages((rows) => rows.map((row) => (row.key === key ? { ...row, ...change } : row)));
  const removeRow = (key: number) => setPackages((rows) => rows.filter((row) => row.key !== key));
  // The row just added takes the keyboard at its name, once it is drawn.
  const [addedRow, setAddedRow] = useState<number | null>(null);
  useEffect(() => {
    if (addedRow === null) return;
    card.current?.querySelector<HTMLElement>(`[data-field="${packageField(addedRow, "name")}"]`)?.focus();
    setAddedRow(null);
  }, [addedRow]);
  const addRow = () => {
    const key = nextKey.current++;
    setPackages((rows) => [...rows, { key, name: "", price: 0, durationValue: 1, durationUnit: "MONTHS" }]);
    setAddedRow(key);
  };
  const sentPackages = () => packages.filter((row) => row.name.trim() !== "");

  const finish = async () => {
    // The earlier steps were checked on leaving them; what they would still refuse is shown there.
    for (const earlier of [1, 2]) {
      const refusal = stepRefusal(earlier, form);
      if (refusal) {
        setStep(earlier);
        refuse(refusal.message, refusal.field);
        return;
      }
    }
    const phone = internationalPhone(form.phone, form.phoneCountry) ?? form.phone;
    const refused: { field: MarkedField | null } = { field: null };
    const done = await run(async () => {
      try {
        await sendSetup(phone);
      } catch (failure) {
        const message = errorText(failure);
        const refusedPackage = packageRefusal(message, sentPackages());
        refused.field = finishRefusalField(message) ?? (refusedPackage && packageField(refusedPackage.key, refusedPackage.column));
        throw failure;
      }
      return true;
    });
    if (done) {
      onComplete();
    } else if (refused.field) {
      // The message stays as the setup gave it, on the field it is about.
      const field = refused.field;
      if (!field.startsWith("package:")) setStep(STEP_OF_FIELD[field as SetupField]);
      setInvalid({ field });
    }
  };

  const sendSetup = (phone: string) =>
    shellApi.completeSetup({
      gymName: form.gymName,
      ownerName: form.ownerName,
      ownerEmail: form.ownerEmail,
      phone,
      address: form.address,
      currency: form.currency,
      branchName: form.branchName,
      timezone: form.timezone,
      ownerPassword: form.password,
      gatewayPort: form.gatewayPort,
      packages: sentPackages().map(({ name, price, durationValue, durationUnit }) => ({ name, price, durationValue, durationUnit })),
    });

  const refuse = (message: string, field: SetupField) => {
    setError(message);
    setInvalid({ field });
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    setError("");
    setInvalid(null);
    const refusal = stepRefusal(step, form);
    if (refusal) {
      refuse(refusal.message, refusal.field);
      return;
    }
    if (step < 3) setStep(step + 1);
    else void finish();
  };

  const restore = async () => {
    setInvalid(null);
    if (await restoreChosenBackup({ run, setError })) onComplete();
  };

  const marks = (field: MarkedField) => ({
    "data-field": field,
    "aria-invalid": invalid?.field === field ? true : undefined,
    "aria-describedby": invalid?.field === field && error ? ERROR_LINE : undefined,
  });

  // The error line stands under the field it is about, where the user is; else below the step.
  const errorLine = (
    <Alert tone="danger" id={ERROR_LINE}>
      {error}
    </Alert>
  );
  const lineFor = (field: MarkedField) => invalid?.field === field && errorLine;
  const rowRefused = (key: number) => invalid?.field.startsWith(`package:${key}:`) === true;
  const packageMarks = (key: number, column: PackageColumn) => marks(packageField(key, column));
  // A cell of the two-column grid: the field with its own error line under it.
  const cell = (field: SetupField, control: ReactNode) => (
    <div className="wizard-cell">
      {control}
      {lineFor(field)}
    </div>
  );

  const emailField = (
    <Field label="Sign-in email">
      <input
        type="email"
        required
        autoComplete="email"
        placeholder="owner@example.com"
        {...text("ownerEmail")}
        {...marks("ownerEmail")}
      />
    </Field>
  );

  return (
    <AuthLayout tools={tools} wide>
      <form ref={card} className="wizard-card card" onSubmit={submit}>
        <ProgressMarks step={step} />
        {step === 1 && (
          <>
            <p className="eyebrow">Step 1 of 3 · Set up your gym</p>
            <h1>Gym details</h1>
            <p className="muted">These appear on screens and in your data export. You can change them later.</p>
            <div className="wizard-grid">
              {cell(
                "gymName",
                <Field label="Gym name">
                  <input className="lays-out-alone" required autoFocus {...text("gymName")} {...marks("gymName")} />
                </Field>,
              )}
              {cell(
                "branchName",
                <Field label="Branch name">
                  <input className="lays-out-alone" {...text("branchName")} {...marks("branchName")} />
                </Field>,
              )}
              {cell(
                "ownerName",
                <Field label="Owner name">
                  <input className="lays-out-alone" required autoComplete="name" {...text("ownerName")} {...marks("ownerName")} />
                </Field>,
              )}
              <div className="field">
                <label className="field-label" htmlFor="setup-phone">
                  Phone number
                </label>
                <div className="phone-row">
                  <select
                    aria-label="Country calling code"
                    value={form.phoneCountry}
                    onChange={(event) => set("phoneCountry")(event.target.value as CountryCode)}
                  >
                    {phoneCountries.map((country) => (
                      <option key={country.code} value={country.code}>
                        {`${country.name} (+${country.callingCode})`}
                      </option>
                    ))}
                  </select>
                  <input
                    id="setup-phone"
                    type="tel"
                    required
                    autoComplete="tel-national"
                    {...text("phone")}
                    {...marks("phone")}
                  />
                </div>
                {lineFor("phone")}
              </div>
              {cell("ownerEmail", emailField)}
              <Field label="Currency">
                <select {...text("currency")}>
                  {currencies.map((currency) => (
                    <option key={currency.code} value={currency.code}>
                      {currency.label}
                    </option>
                  ))}
                </select>
              </Field>
            </div>
            <Field label="Address">
              <input autoComplete="street-address" {...text("address")} {...marks("address")} />
            </Field>
            {lineFor("address")}
            <Field label="Time zone" hint="Fingerprint machines report local time; this records which zone it is.">
              <select {...text("timezone")} {...marks("timezone")}>
                {timeZones.map((zone) => (
                  <option key={zone} value={zone}>
                    {timeZoneLabel(zone)}
                  </option>
                ))}
              </select>
            </Field>
            {lineFor("timezone")}
            <div className="wizard-divider">
              <span>moving from another PC?</span>
            </div>
            <button type="button" className="button wizard-restore" disabled={busy} onClick={() => void restore()}>
              Restore from a backup file instead
            </button>
          </>
        )}
        {step === 2 && (
          <>
            <p className="eyebrow">Daily sign-in</p>
            <h1>Zorivar email access</h1>
            <p className="muted">
              With your sign-in email, this password opens the gym on this PC every day. This password also confirms
              backup and restore actions.
            </p>
            {emailField}
            <Field label="Password">
              <PasswordField required autoComplete="new-password" {...text("password")} {...marks("password")} />
            </Field>
            {lineFor("password")}
            <Field label="Confirm password">
              <input type="password" required autoComplete="new-password" {...text("confirmation")} {...marks("confirmation")} />
            </Field>
            {lineFor("confirmation")}
          </>
        )}
        {step === 3 && (
          <>
            <p className="eyebrow">Almost done</p>
            <h1>Membership packages and fingerprint machine</h1>
            <p className="muted">Adjust or remove the starter packages. You can add more later.</p>
            <table className="wizard-packages">
              <thead>
                <tr>
                  <th>Package</th>
                  <th>Price ({form.currency})</th>
                  <th>Length</th>
                  <th />
                </tr>
              </thead>
              <tbody>
                {packages.map((row) => (
                  <Fragment key={row.key}>
                  <tr className={rowRefused(row.key) ? "row-refused" : undefined}>
                    <td>
                      <input
                        className="input"
                        aria-label="Package name"
                        {...packageMarks(row.key, "name")}
                        value={row.name}
                        onChange={(event) => changeRow(row.key, { name: event.target.value })}
                      />
                    </td>
                    <td>
                      <input
                        className="input"
                        type="number"
                        min={0}
                        aria-label="Price"
                        {...packageMarks(row.key, "price")}
                        value={row.price}
                        onChange={(event) => changeRow(row.key, { price: numberOf(event.target.value) })}
                      />
                    </td>
                    <td>
                      <span className="length-cell">
                        <input
                          className="input"
                          type="number"
                          min={1}
                          aria-label="Length"
                          {...packageMarks(row.key, "durationValue")}
                          value={row.durationValue}
                          onChange={(event) => changeRow(row.key, { durationValue: numberOf(event.target.value) })}
                        />
                        <select
                          className="input"
                          aria-label="Length unit"
                          value={row.durationUnit}
                          onChange={(event) => changeRow(row.key, { durationUnit: event.target.value as Unit })}
                        >
                          <option value="DAYS">days</option>
                          <option value="MONTHS">months</option>
                        </select>
                      </span>
                    </td>
                    <td>
                      <button
                        type="button"
                        className="icon-button"
                        aria-label="Remove"
                        onClick={(event) => {
                          // The focus goes to the Remove that takes this one's place, so it stays in the list.
                          const removes = [...(card.current?.querySelectorAll<HTMLElement>('button[aria-label="Remove"]') ?? [])];
                          const at = removes.indexOf(event.currentTarget);
                          const next =
                            removes[at + 1] ?? removes[at - 1] ?? card.current?.querySelector<HTMLElement>(".wizard-add");
                          next?.focus();
                          removeRow(row.key);
                        }}
                      >
                        ✕
                      </button>
                    </td>
                  </tr>
                  {rowRefused(row.key) && (
                    <tr className="wizard-row-error">
                      <td colSpan={4}>{errorLine}</td>
                    </tr>
                  )}
                  </Fragment>
                ))}
              </tbody>
            </table>
            <button type="button" className="button button-ghost wizard-add" onClick={addRow}>
              + Add package
            </button>
            <Field label="Fingerprint gateway port" hint="Keep 3000 unless another program uses it. The machine's server port must match.">
              <input
                type="number"
                required
                min={1024}
                max={65535}
                value={form.gatewayPort}
                onChange={(event) => set("gatewayPort")(numberOf(event.target.value))}
              />
            </Field>
          </>
        )}
        {!invalid && errorLine}
        <div className="wizard-actions">
          <button type="button" className="button" disabled={step === 1 || busy}
            onClick={() => {
              setError("");
              setInvalid(null);
              setStep(step - 1);
            }}
          >
            Back
          </button>
          <button type="submit" className="button button-primary" disabled={busy}>
            {step < 3 ? "Continue" : busy ? "Setting up…" : "Finish setup"}
          </button>
        </div>
      </form>
    </AuthLayout>
  );
}
