import type { CountryCode } from "libphonenumber-js/max";
import { ImageIcon, Store, Upload } from "lucide-react";
import { type ChangeEvent, type FormEvent, useMemo, useRef, useState } from "react";
import { Alert, errorText, Field, limitRefused, placeRefusal, type RefusalFields, useToast } from "../../kit";
import { phoneCountries, timeZoneLabel, timeZoneOptions } from "../../kit/setupLists";
import { LOGO_MAX_BYTES, readAsDataUrl, readLogo, storeLogo } from "./logo";
import { readEditedPhone, splitStoredPhone } from "./phone";
import { SectionHeader } from "../../kit/SectionHeader";
import { useGymSettingsForm } from "./useGymSettingsForm";
import { useSettingsLanguage } from "./useSettingsLanguage";

type ProfileField = "gymName" | "branchName" | "ownerName" | "email" | "address";

// The back end's refusals that name one field of the profile.
const FIELD_REFUSALS: RefusalFields<ProfileField> = [
  ["gymName", (m) => m === "Enter the gym name." || limitRefused("the gym name")(m)],
  ["branchName", limitRefused("the branch name")],
  ["ownerName", limitRefused("the owner's name")],
  ["email", limitRefused("the e-mail address")],
  ["address", limitRefused("the address")],
];

export function GymProfileSection() {
  const { form, setForm, loadError, save, busy, error } = useGymSettingsForm();
  const { t } = useSettingsLanguage();
  const toast = useToast();
  const [logo, setLogo] = useState(readLogo);
  // Null until the person touches a phone control: until then the stored
  // phone goes back unchanged, even when it would not parse.
  const [editedPhone, setEditedPhone] = useState<{ country: CountryCode; number: string } | null>(null);
  // Set by a save the phone stopped: the phone controls are marked until the number reads.
  const [phoneRefused, setPhoneRefused] = useState(false);
  const phoneInput = useRef<HTMLInputElement>(null);
  const countrySelect = useRef<HTMLSelectElement>(null);
  const zones = useMemo(() => (form ? timeZoneOptions(form.timezone) : []), [form?.timezone]);

  if (!form) return <Alert tone="danger">{loadError}</Alert>;

  const shownPhone = editedPhone ?? splitStoredPhone(form.phone);
  const edited = editedPhone ? readEditedPhone(editedPhone.country, editedPhone.number) : null;
  const phoneInError = phoneRefused && edited !== null && !edited.valid ? true : undefined;
  const { errorOf, formError } = placeRefusal(error, FIELD_REFUSALS);
  const set = (key: "gymName" | "branchName" | "ownerName" | "email" | "address" | "timezone") => (value: string) =>
    setForm({ ...form, [key]: value });

  async function chooseLogo(event: ChangeEvent<HTMLInputElement>) {
    const input = event.target;
    const file = input.files?.[0];
    input.value = "";
    if (!file) return;
    if (file.size > LOGO_MAX_BYTES) {
      toast("Logo image should be under 1.87 MB.", "danger");
      return;
    }
    try {
      const dataUrl = await readAsDataUrl(file);
      setLogo(dataUrl);
      storeLogo(dataUrl);
    } catch (failure) {
      toast(errorText(failure), "danger");
    }
  }

  function removeLogo() {
    setLogo(null);
    storeLogo(null);
  }

  function submit(event: FormEvent) {
    event.preventDefault();
    if (edited && !edited.valid) {
      setPhoneRefused(true);
      toast("Enter a valid phone number.", "danger");
      // The keyboard goes to the number to correct, with the country and its label in view; the toast keeps clear of them.
      const phone = phoneInput.current;
      phone?.focus({ preventScroll: true });
      countrySelect.current?.closest(".field")?.scrollIntoView?.({ block: "nearest" });
      phone?.closest(".field")?.scrollIntoView?.({ block: "nearest" });
      return;
    }
    void save({ ...form!, phone: edited ? edited.phone : form!.phone });
  }

  return (
    <form className="card settings-card" onSubmit={submit}>
      <SectionHeader
        eyebrow="Your business"
        title="Gym profile"
        icon={Store}
        description="Your gym's name and contact details, shown in the sidebar and on front-desk screens."
      />

      <Field label="Gym Logo" hint="Kept on this PC and shown here in the gym profile. Keep it under 1.87 MB.">
        <span className="settings-logo-row">
          <span className="settings-logo-box">
            {logo ? <img src={logo} alt="Gym logo" /> : <ImageIcon size={24} aria-hidden="true" />}
          </span>
          <span className="button button-small settings-logo-upload">
            <Upload size={16} aria-hidden="true" />
            Upload New Logo
            <input type="file" accept="image/png,image/jpeg,image/webp" onChange={(event) => void chooseLogo(event)} />
          </span>
          {logo && (
            <button type="button" className="button button-ghost button-small" onClick={removeLogo}>
              Remove Logo
            </button>
          )}
        </span>
      </Field>

      <div className="settings-grid">
        <Field label={t("Gym name")} error={errorOf("gymName")}>
          <input className="lays-out-alone" required value={form.gymName} onChange={(event) => set("gymName")(event.target.value)} />
        </Field>
        <Field label={t("Branch name")} error={errorOf("branchName")}>
          <input className="lays-out-alone" required value={form.branchName} onChange={(event) => set("branchName")(event.target.value)} />
        </Field>
        <Field label={t("Owner name")} error={errorOf("ownerName")}>
          <input className="lays-out-alone" value={form.ownerName ?? ""} onChange={(event) => set("ownerName")(event.target.value)} />
        </Field>
        <Field label={t("Country calling code")}>
          <select
            ref={countrySelect}
            aria-invalid={phoneInError}
            value={shownPhone.country}
            onChange={(event) => setEditedPhone({ ...shownPhone, country: event.target.value as CountryCode })}
          >
            {phoneCountries.map((country) => (
              <option key={country.code} value={country.code}>
                {`${country.name} (+${country.callingCode})`}
              </option>
            ))}
          </select>
        </Field>
        <Field label={t("Phone")}>
          <input
            ref={phoneInput}
            type="tel"
            aria-invalid={phoneInError}
            value={shownPhone.number}
            onChange={(event) => setEditedPhone({ ...shownPhone, number: event.target.value })}
          />
        </Field>
        <Field label={t("Email")} error={errorOf("email")}>
          <input type="email" value={form.email ?? ""} onChange={(event) => set("email")(event.target.value)} />
        </Field>
        <Field label={t("Time zone")} hint="Fingerprint machines report local time in this zone.">
          <select value={form.timezone} onChange={(event) => set("timezone")(event.target.value)}>
            {zones.map((zone) => (
              <option key={zone} value={zone}>
                {timeZoneLabel(zone)}
              </option>
            ))}
          </select>
        </Field>
      </div>
      <Field label={t("Address")} error={errorOf("address")}>
        <input value={form.address ?? ""} onChange={(event) => set("address")(event.target.value)} />
      </Field>

      <p className="muted settings-small">
        Currency ({form.currency}) is fixed after setup so past payments stay consistent.
      </p>
      <Alert tone="danger">{formError}</Alert>
      <div className="settings-actions">
        <button type="submit" className="button button-primary" disabled={busy}>
          {t("Save profile")}
        </button>
      </div>
    </form>
  );
}
