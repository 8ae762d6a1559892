import { createRoot } from "react-dom/client";
import "../kit/fonts";
import { App } from "./App";
import "./app.css";

createRoot(document.getElementById("root")!).render(<App />);
