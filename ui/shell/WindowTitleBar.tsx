import logoUrl from "../assets/logo.svg";
import { WindowControls } from "./WindowControls";

/** The frameless window's own title bar, outside the workspace. */
export function WindowTitleBar() {
  return (
    <header className="window-title-bar">
      <div className="window-title-drag" data-drag-region>
        <img src={logoUrl} width={19} height={19} alt="" draggable={false} data-drag-region />
        <span data-drag-region>Velmar Gym</span>
      </div>
      <WindowControls />
    </header>
  );
}
