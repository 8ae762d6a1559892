import { createRoot } from "react-dom/client";
import "../kit/fonts";
import { SplashPage } from "./SplashPage";

createRoot(document.getElementById("splash")!).render(<SplashPage />);
