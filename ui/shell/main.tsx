import { createRoot } from "react-dom/client";
import "../kit/fonts";
import "../kit/tokens.css";
import "../kit/kit.css";
import "../kit/print.css";
import "./shell.css";
import "./preferences.css";
import { PreferencesProvider } from "../kit/preferences";
import { App } from "./App";

createRoot(document.getElementById("root")!).render(
  <PreferencesProvider>
    <App />
  </PreferencesProvider>,
);
