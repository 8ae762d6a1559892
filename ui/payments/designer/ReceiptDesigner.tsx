import { Receipt } from "lucide-react";
import { type FormEvent, type ReactNode, useEffect, useState } from "react";
import { SectionHeader } from "../../kit/SectionHeader";
import { api } from "../../kit/api";
import { errorText } from "../../kit/errorText";
import { Alert, Field } from "../../kit/pieces";
import { SegmentedControl } from "../../kit/SegmentedControl";
import { useToast } from "../../kit/toast";
import { useAction } from "../../kit/useAction";
import { ReceiptStage, receiptAccents, receiptPapers, type ReceiptDesign } from "../receipt";
import { LogoPicker } from "./LogoPicker";
import { sampleReceipt } from "./sampleReceipt";
import { paymentsApi } from "../api";
import "./designer.css";

type Paper = ReceiptDesign["defaultPaper"];
type Business = ReceiptDesign["business"];
type A4 = ReceiptDesign["a4"];
type Thermal = ReceiptDesign["thermal"];

// The design as the back end reads and answers it.
const loadDesign = () => paymentsApi.getReceiptDesign();
const storeDesign = (design: ReceiptDesign) =>
  paymentsApi.saveReceiptDesign({ ...design });

const sameDesign = (a: ReceiptDesign, b: ReceiptDesign) => JSON.stringify(a) === JSON.stringify(b);

/** The settings section where the gym's receipts are designed on a live sample. */
export function ReceiptDesigner() {
  const [saved, setSaved] = useState<ReceiptDesign | null>(null);
  const [draft, setDraft] = useState<ReceiptDesign | null>(null);
  const [loadError, setLoadError] = useState("");
  const [chosenTab, setChosenTab] = useState<Paper | "">("");
  const [currency, setCurrency] = useState("LKR");
  const { busy, error, setError, run } = useAction();
  const toast = useToast();

  useEffect(() => {
    let shown = true;
    loadDesign().then(
      (design) => {
        if (!shown) return;
        setSaved(design);
        setDraft(design);
      },
      (failure) => shown && setLoadError(errorText(failure)),
    );
    // Only the sample's currency; without it the sample stays in LKR.
    api.getSettings().then(
      (settings) => shown && setCurrency(settings.currency),
      () => {},
    );
    return () => {
      shown = false;
    };
  }, []);

  if (!saved || !draft) return <Alert tone="danger">{loadError}</Alert>;

  const dirty = !sameDesign(draft, saved);
  const tab: Paper = chosenTab || draft.defaultPaper;
  const edit = (change: Partial<ReceiptDesign>) => setDraft({ ...draft, ...change });
  const business = (key: keyof Business) => ({
    value: draft.business[key],
    onChange: (event: { target: { value: string } }) =>
      edit({ business: { ...draft.business, [key]: event.target.value } }),
  });
  const a4Text = (key: "title" | "notes" | "footer") => ({
    value: draft.a4[key],
    onChange: (event: { target: { value: string } }) => edit({ a4: { ...draft.a4, [key]: event.target.value } }),
  });
  const a4Switch = (key: keyof A4) => ({
    checked: draft.a4[key] as boolean,
    onChange: (event: { target: { checked: boolean } }) => edit({ a4: { ...draft.a4, [key]: event.target.checked } }),
  });
  const thermalSwitch = (key: keyof Thermal) => ({
    checked: draft.thermal[key] as boolean,
    onChange: (event: { target: { checked: boolean } }) =>
      edit({ thermal: { ...draft.thermal, [key]: event.target.checked } }),
  });

  const save = async (event: FormEvent) => {
    event.preventDefault();
    const stored = await run(() => storeDesign(draft));
    if (!stored) return;
    setSaved(stored);
    setDraft(stored);
    toast("Receipt design saved.");
  };

  // The refusal was about the draft, which is gone.
  const discard = () => {
    setDraft(saved);
    setError("");
  };

  return (
    <div className="card settings-card designer">
      <SectionHeader
        eyebrow="Payments"
        title="Receipts"
        icon={Receipt}
        description="Design the receipts you print for members. A4 pages carry full details and a QR code that proves the receipt is genuine; 80 mm rolls suit thermal printers at the front desk."
      />

      <div className="designer-tabs" role="tablist" aria-label="Receipt format">
        {receiptPapers.map((paper) => (
          <button
            key={paper.id}
            type="button"
            role="tab"
            className="designer-tab"
            aria-selected={tab === paper.id}
            onClick={() => setChosenTab(paper.id)}
          >
            <strong>{paper.label}</strong>
            <small>{paper.hint}</small>
          </button>
        ))}
      </div>

      <div className="designer-layout">
        <form className="designer-form" onSubmit={save}>
          <Group title="Business details" note="Printed on both formats. Starts from your gym profile.">
            <LogoPicker value={draft.logo} onChange={(logo) => edit({ logo })} />
            <Field label="Business name">
              <input {...business("name")} required maxLength={80} autoComplete="off" />
            </Field>
            <Field label="Address">
              <input {...business("address")} maxLength={160} autoComplete="off" />
            </Field>
            <div className="designer-pair">
              <Field label="Phone">
                <input {...business("phone")} maxLength={40} autoComplete="off" />
              </Field>
              <Field label="Email">
                <input {...business("email")} type="email" maxLength={120} autoComplete="off" />
              </Field>
            </div>
            <Field label="Registration or tax number" hint="Leave empty if you don’t print one.">
              <input {...business("registration")} maxLength={60} autoComplete="off" />
            </Field>
          </Group>

          <Group title="Printing">
            <div className="field">
              <span className="field-label">Print on</span>
              <SegmentedControl
                label="Print on"
                options={receiptPapers.map((paper) => ({ value: paper.id, label: paper.label }))}
                value={draft.defaultPaper}
                onChange={(defaultPaper) => edit({ defaultPaper })}
              />
              <small className="field-hint">The format the Print receipt button opens with. You can switch before printing.</small>
            </div>
          </Group>

          {tab === "A4" ? (
            <Group title="A4 page">
              <div className="field">
                <span className="field-label">Accent colour</span>
                <div className="designer-swatches" role="radiogroup" aria-label="Accent colour">
                  {Object.entries(receiptAccents).map(([key, accent]) => (
                    <label key={key} className="designer-swatch" title={accent.label}>
                      <input
                        type="radio"
                        name="receipt-accent"
                        value={key}
                        checked={draft.accent === key}
                        onChange={() => edit({ accent: key as ReceiptDesign["accent"] })}
                      />
                      <span className="designer-dot" style={{ background: accent.ink }} aria-hidden="true" />
                      {accent.label}
                    </label>
                  ))}
                </div>
              </div>
              <Field label="Title">
                <input {...a4Text("title")} maxLength={40} placeholder="Payment receipt" autoComplete="off" />
              </Field>
              <div className="designer-checks">
                <Check label="Verification QR code" {...a4Switch("showQr")} />
                <Check label="Member phone and email" {...a4Switch("showMemberContact")} />
                <Check label="Signature line" {...a4Switch("showSignature")} />
              </div>
              <Field label="Notes" hint="Terms or refund policy, printed above the footer.">
                <textarea {...a4Text("notes")} rows={2} maxLength={400} />
              </Field>
              <Field label="Footer">
                <input {...a4Text("footer")} maxLength={140} autoComplete="off" />
              </Field>
            </Group>
          ) : (
            <Group title="80 mm roll" note="Thermal printers print in black only, so the accent colour isn’t used here.">
              <div className="designer-checks">
                <Check label="Logo" {...thermalSwitch("showLogo")} />
                <Check label="Cashier name" {...thermalSwitch("showCashier")} />
                <Check label="Verification QR code" {...thermalSwitch("showQr")} />
              </div>
              <Field label="Footer">
                <input
                  value={draft.thermal.footer}
                  onChange={(event) => edit({ thermal: { ...draft.thermal, footer: event.target.value } })}
                  maxLength={100}
                  autoComplete="off"
                />
              </Field>
            </Group>
          )}

          <Alert tone="danger">{error}</Alert>
          <div className="designer-actions">
            <button type="submit" className="button button-primary" disabled={busy || !dirty}>
              {busy ? "Saving…" : "Save design"}
            </button>
            {dirty && (
              <button type="button" className="button button-ghost" disabled={busy} onClick={discard}>
                Discard changes
              </button>
            )}
          </div>
        </form>

        <section className="designer-preview" aria-label="Receipt preview">
          <ReceiptStage paper={tab} receipt={sampleReceipt(currency)} design={draft} maxZoom={tab === "A4" ? 1 : 1.15} paperLayout />
          <p className="designer-preview-note">Sample data. Printed receipts use the real member and payment.</p>
        </section>
      </div>
    </div>
  );
}

function Group({ title, note, children }: { title: string; note?: string; children: ReactNode }) {
  return (
    <fieldset className="designer-group">
      <legend>{title}</legend>
      {note && <p className="designer-note">{note}</p>}
      {children}
    </fieldset>
  );
}

interface CheckProps {
  label: string;
  checked: boolean;
  onChange: (event: { target: { checked: boolean } }) => void;
}

function Check({ label, checked, onChange }: CheckProps) {
  return (
    <label className="designer-check">
      <input type="checkbox" checked={checked} onChange={onChange} />
      {label}
    </label>
  );
}
