import { createRoot } from "react-dom/client";
import "../kit/fonts";
import "../kit/tokens.css";
import "../kit/kit.css";
import "./shell.css";
import { App } from "./App";

createRoot(document.getElementById("root")!).render(<App />);
