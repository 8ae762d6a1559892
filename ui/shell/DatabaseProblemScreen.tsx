import type { ReactNode } from "react";
import { type SettingsLanguage, useSettingsLanguage } from "../admin/settings";
import { AuthLayout } from "../kit/AuthLayout";
import { Alert } from "../kit/pieces";
import { useAction } from "../kit/useAction";
import { restoreChosenBackup } from "./restoreFromFile";
import "./firstScreens.css";

// The screen's own words in the languages the settings page offers; the back end's text is shown as it comes.
const TEXTS = {
  eyebrow: { en: "Gym data on this PC", si: "මෙම පරිගණකයේ ව්යායාම ශාලා දත්ත", ta: "இந்தக் கணினியிலுள்ள உடற்பயிற்சிக் கூடத் தரவு" },
  heading: {
    en: "Restore the gym from a backup.",
    si: "උපස්ථයකින් ව්යායාම ශාලාව ප්රතිසාධනය කරන්න.",
    ta: "காப்புப்பிரதியிலிருந்து உடற்பயிற்சிக் கூடத்தை மீட்டெடுக்கவும்.",
  },
  advice: {
    en: "Nothing has been changed. Choose a good backup file, such as the copy named above. The current file is first kept as a copy in the backups folder.",
    si: "කිසිවක් වෙනස් කර නැත. ඉහත නම් කළ පිටපත වැනි හොඳ උපස්ථ ගොනුවක් තෝරන්න. වත්මන් ගොනුව පළමුව උපස්ථ ෆෝල්ඩරයේ පිටපතක් ලෙස තබා ගනී.",
    ta: "எதுவும் மாற்றப்படவில்லை. மேலே பெயரிடப்பட்ட நகல் போன்ற நல்ல காப்புப்பிரதி கோப்பைத் தேர்ந்தெடுக்கவும். தற்போதைய கோப்பு முதலில் காப்புப்பிரதி கோப்புறையில் நகலாக வைக்கப்படும்.",
  },
  restore: {
    en: "Restore from a backup file",
    si: "උපස්ථ ගොනුවකින් ප්රතිසාධනය කරන්න",
    ta: "காப்புப்பிரதி கோப்பிலிருந்து மீட்டெடுக்கவும்",
  },
  restoring: { en: "Restoring…", si: "ප්රතිසාධනය වෙමින්…", ta: "மீட்டெடுக்கப்படுகிறது…" },
} satisfies Record<string, Record<SettingsLanguage, string>>;

interface DatabaseProblemScreenProps {
  /** What the back end found wrong with the database file, naming its newest copy. */
  problem: string;
  onRestored: () => void;
  /** The theme switch, at the top of the page. */
  tools?: ReactNode;
}

/** In place of the setup wizard and the sign-in form while the database file cannot be read as the gym's. */
export function DatabaseProblemScreen({ problem, onRestored, tools }: DatabaseProblemScreenProps) {
  const { language } = useSettingsLanguage();
  const say = (key: keyof typeof TEXTS) => TEXTS[key][language];
  const { busy, error, setError, run } = useAction();

  const restore = async () => {
    if (await restoreChosenBackup({ run, setError })) onRestored();
  };

  return (
    <AuthLayout tools={tools} wide>
      <section className="auth-card card database-problem" aria-labelledby="database-problem-heading">
        <p className="eyebrow">{say("eyebrow")}</p>
        <h1 id="database-problem-heading">{say("heading")}</h1>
        <Alert tone="danger">
          <span className="database-problem-text">{problem}</span>
        </Alert>
        <p className="muted">{say("advice")}</p>
        <Alert tone="danger">{error}</Alert>
        <button type="button" className="button button-primary auth-submit" disabled={busy} onClick={() => void restore()}>
          {busy ? say("restoring") : say("restore")}
        </button>
      </section>
    </AuthLayout>
  );
}
