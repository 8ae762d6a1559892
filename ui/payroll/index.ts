// The payroll area: what the workspace routes and other areas may use.

export { PayrollPage } from "./PayrollPage";
export { centsToInput, formatMinutes, formatMoney, formatMonth, parseMoneyToCents } from "./money";
