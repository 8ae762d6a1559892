import { useEffect, useRef, useState } from "react";
import { daysFromTodayText, todayText } from "../kit/dates";
import { DatePicker } from "../kit/DatePicker";
import { FormDialog } from "../kit/FormDialog";
import { Field } from "../kit/pieces";
import { limitRefused, placeRefusal, type RefusalFields } from "../kit/refusals";
import { useToast } from "../kit/toast";
import type { JsonRecord } from "../kit/types";
import { useAction } from "../kit/useAction";
import { PhotoField } from "./PhotoField";
import { membersApi } from "./api";

/** The keys of a member record the form edits, as the back end takes them. */
export interface MemberFormValues extends JsonRecord {
  id?: string | null;
  fullName: string;
  email?: string;
  phone?: string;
  gender?: string;
  dateOfBirth?: string;
  address?: string;
  emergencyContact?: string;
  notes?: string;
  joinedAt?: string;
}

type TextKey = Exclude<keyof MemberFormValues, "id"> & string;

// The back end's refusals that name one field of the form.
const FIELD_REFUSALS: RefusalFields<TextKey> = [
  ["fullName", (m) => m === "Enter the member's full name." || limitRefused("the member's name")(m)],
  ["phone", (m) => m.endsWith(" already uses this phone number.") || limitRefused("the phone number")(m)],
  ["email", limitRefused("the e-mail address")],
  ["emergencyContact", limitRefused("the emergency contact")],
  ["address", limitRefused("the address")],
  ["notes", limitRefused("the notes")],
];

interface MemberFormDialogProps {
  initial?: MemberFormValues;
  initialPhoto?: string | null;
  onClose: () => void;
  onSaved: (id: string) => void;
}

export function MemberFormDialog({ initial, initialPhoto = null, onClose, onSaved }: MemberFormDialogProps) {
  const editing = Boolean(initial?.id);
  const [values, setValues] = useState<MemberFormValues>(() => initial ?? { fullName: "" });
  const [photo, setPhoto] = useState<string | null>(initialPhoto);
  // A new member whose photo failed is already saved: a retry must update
  // that member, not register a second one.
  const savedId = useRef<string | null>(initial?.id ?? null);
  const { busy, error, run } = useAction();
  const toast = useToast();
  const nameInput = useRef<HTMLInputElement>(null);

  // After the dialog has taken the focus for itself.
  useEffect(() => nameInput.current?.focus(), []);

  const text = (key: TextKey) => (values[key] as string | undefined) ?? "";
  const set = (key: TextKey) => (value: string) => setValues((current) => ({ ...current, [key]: value }));
  const { errorOf, formError } = placeRefusal(error, FIELD_REFUSALS);
  const input = (key: TextKey) => ({ value: text(key), onChange: (e: { target: { value: string } }) => set(key)(e.target.value) });

  const submit = async () => {
    const id = await run(async () => {
      const id = await membersApi.saveMember(savedId.current ? { ...values, id: savedId.current } : values);
      savedId.current = id;
      if (photo !== initialPhoto) await membersApi.setMemberPhoto(id, photo);
      return id;
    });
    if (id === undefined) return;
    toast(editing ? "Member updated" : "Member added");
    onSaved(id);
  };

  return (
    <FormDialog
      title={editing ? "Edit member" : "New member"}
      onClose={onClose}
      onSubmit={submit}
      submitLabel={busy ? "Saving…" : "Save member"}
      submitDisabled={busy}
      error={formError}
      className="member-form"
    >
      <PhotoField value={photo} onChange={setPhoto} />
      <hr className="rule" />
      <Field label="Full name" error={errorOf("fullName")}>
        <input ref={nameInput} {...input("fullName")} required autoComplete="off" />
      </Field>
      <div className="form-columns">
        <Field label="Phone" error={errorOf("phone")}>
          <input {...input("phone")} type="tel" autoComplete="off" />
        </Field>
        <Field label="Email" error={errorOf("email")}>
          <input {...input("email")} type="email" autoComplete="off" />
        </Field>
        <Field label="Gender">
          <select {...input("gender")}>
            <option value="">—</option>
            <option value="MALE">Male</option>
            <option value="FEMALE">Female</option>
            <option value="OTHER">Other</option>
          </select>
        </Field>
        <div className="field">
          <span className="field-label">Date of birth</span>
          <DatePicker
            label="Date of birth"
            value={text("dateOfBirth")}
            onChange={set("dateOfBirth")}
            min={daysFromTodayText(-36500)}
            max={todayText()}
            openTo={daysFromTodayText(-9125)}
            clearable
            placeholder="Not set"
          />
        </div>
        <div className="field">
          <span className="field-label">Joined on</span>
          <DatePicker
            label="Joined on"
            value={text("joinedAt")}
            onChange={set("joinedAt")}
            max={todayText()}
            clearable
            placeholder="Today"
          />
        </div>
        <Field label="Emergency contact" error={errorOf("emergencyContact")}>
          <input {...input("emergencyContact")} autoComplete="off" />
        </Field>
      </div>
      <Field label="Address" error={errorOf("address")}>
        <input {...input("address")} autoComplete="off" />
      </Field>
      <Field label="Notes" error={errorOf("notes")} hint="Injuries, goals or anything trainers should know.">
        <textarea {...input("notes")} rows={3} />
      </Field>
    </FormDialog>
  );
}
