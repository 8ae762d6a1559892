/** Opens the print dialog for the payslips on screen. */
export function printPayslips(): void {
  window.print();
}
