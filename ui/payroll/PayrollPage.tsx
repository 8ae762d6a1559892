import { type KeyboardEvent, useRef } from "react";
import { useSearchParams } from "react-router";
import { useApp } from "../kit/AppContext";
import { keyName } from "../kit/keys";
import { PAYROLL_TABS, type PayrollTab } from "./labels";
import { PayRunsTab } from "./PayRunsTab";
import { SalariesTab } from "./SalariesTab";
import { StaffAttendanceTab } from "./StaffAttendanceTab";
import "./payroll.css";

const CONTENT: Record<PayrollTab, () => React.JSX.Element> = {
  attendance: StaffAttendanceTab,
  salaries: SalariesTab,
  runs: PayRunsTab,
};

export function PayrollPage() {
  const { status } = useApp();
  const [params, setParams] = useSearchParams();
  const strip = useRef<HTMLDivElement>(null);
  const selected = PAYROLL_TABS.find((tab) => tab.id === params.get("tab")) ?? PAYROLL_TABS[0];
  const Content = CONTENT[selected.id];

  const choose = (id: PayrollTab) => setParams({ tab: id }, { replace: true });

  // Arrow keys move between the tabs, as in any tab strip.
  const onKeyDown = (event: KeyboardEvent) => {
    const key = keyName(event);
    const step = key === "ArrowRight" ? 1 : key === "ArrowLeft" ? -1 : 0;
    if (!step) return;
    event.preventDefault();
    const index = PAYROLL_TABS.indexOf(selected);
    const next = PAYROLL_TABS[(index + step + PAYROLL_TABS.length) % PAYROLL_TABS.length];
    choose(next.id);
    strip.current?.querySelector<HTMLButtonElement>(`[data-tab="${next.id}"]`)?.focus();
  };

  return (
    <section className="page payroll-page">
      <header className="page-head">
        <p className="eyebrow">{status.gymName ?? ""} / workspace</p>
        <h1>Payroll</h1>
        <p className="muted">Staff clock in and out on the fingerprint machine; Ombrelin turns their days into monthly payslips.</p>
      </header>
      <div ref={strip} className="payroll-tabs" role="tablist" aria-label="Payroll sections" onKeyDown={onKeyDown}>
        {PAYROLL_TABS.map(({ id, label, icon: Icon }) => (
          <button
            key={id}
            type="button"
            role="tab"
            data-tab={id}
            id={`payroll-tab-${id}`}
            aria-selected={id === selected.id}
            aria-controls="payroll-panel"
            tabIndex={id === selected.id ? 0 : -1}
            className={id === selected.id ? "payroll-tab-button selected" : "payroll-tab-button"}
            onClick={() => choose(id)}
          >
            <Icon size={16} aria-hidden="true" /> {label}
          </button>
        ))}
      </div>
      <div id="payroll-panel" role="tabpanel" aria-labelledby={`payroll-tab-${selected.id}`}>
        <Content key={selected.id} />
      </div>
    </section>
  );
}
