import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { ToastProvider } from "../../kit/toast";
import { fakeBackend } from "../../shell/testBackend";
import { ReceiptDesigner } from "./ReceiptDesigner";

vi.mock("../../kit/shell", async () => (await import("../../shell/shellMock")).shellMock());

afterEach(cleanup);

const stored = {
  business: { name: "Iron Temple", address: "", phone: "", email: "", registration: "" },
  logo: "data:image/png;base64,TE9HTw==",
  accent: "navy",
  defaultPaper: "A4",
  a4: { title: "Payment receipt", showQr: false, showMemberContact: true, showSignature: true, notes: "", footer: "" },
  thermal: { showLogo: false, showQr: false, showCashier: true, footer: "" },
};

// The real receipt layouts under the designer: the draft is what they draw.
describe("receipt designer preview", () => {
  test("the sample receipt is drawn from the draft on the shown tab's paper", async () => {
    fakeBackend({ get_receipt_design: async () => stored, get_settings: async () => ({ currency: "USD" }) });
    render(
      <ToastProvider>
        <ReceiptDesigner />
      </ToastProvider>,
    );
    await act(async () => {});
    const region = () => screen.getByRole("region", { name: "Receipt preview" });
    const preview = () => within(region());
    expect(preview().getByRole("article", { name: "Payment receipt R-000128" })).toBeTruthy();
    expect(preview().getByText("Iron Temple")).toBeTruthy();
    expect(region().querySelector(`img[src="${stored.logo}"]`)).toBeTruthy();

    fireEvent.change(screen.getByLabelText(/^Title/), { target: { value: "Tax invoice" } });
    expect(preview().getByRole("article", { name: "Tax invoice R-000128" })).toBeTruthy();

    fireEvent.click(screen.getByRole("tab", { name: /^80 mm roll/ }));
    expect(preview().getByRole("article", { name: "Receipt R-000128" })).toBeTruthy();
    // The roll prints the logo only when asked to.
    expect(region().querySelector("img")).toBeNull();
    fireEvent.click(screen.getByRole("checkbox", { name: "Logo" }));
    expect(region().querySelector(`img[src="${stored.logo}"]`)).toBeTruthy();
    expect(preview().getByText("Sample data. Printed receipts use the real member and payment.")).toBeTruthy();
  });
});
