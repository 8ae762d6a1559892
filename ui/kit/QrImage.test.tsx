import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, expect, test, vi } from "vitest";
import { QrImage } from "./QrImage";

// Each code is made when the test says so.
const maker = vi.hoisted(() => ({
  pending: [] as { text: string; options: Record<string, unknown>; done: (url: string) => void; fail: () => void }[],
}));
vi.mock("qrcode", () => ({
  default: {
    toDataURL: (text: string, options: Record<string, unknown>) =>
      new Promise<string>((done, fail) => maker.pending.push({ text, options, done, fail: () => fail(new Error("too long")) })),
  },
}));

afterEach(() => {
  cleanup();
  maker.pending = [];
});

test("draws the code as a PNG at twice the size with the receipt's colours and level M", async () => {
  render(<QrImage text="MRR1:R-1:abc" size={92} label="Verification code for receipt R-1" />);
  const box = screen.getByRole("img", { name: "Verification code for receipt R-1" });
  expect(box.tagName).toBe("SPAN");
  expect(box.style.width).toBe("92px");
  expect(maker.pending[0].options).toEqual({
    errorCorrectionLevel: "M",
    margin: 1,
    width: 184,
    color: { dark: "#0f1b2dff", light: "#ffffffff" },
  });
  await act(async () => maker.pending[0].done("data:image/png;base64,AAA"));
  const image = screen.getByRole("img", { name: "Verification code for receipt R-1" }) as HTMLImageElement;
  expect(image.tagName).toBe("IMG");
  expect(image.getAttribute("src")).toBe("data:image/png;base64,AAA");
  expect(image.width).toBe(92);
});

test("a code that cannot be made leaves the empty box with its name", async () => {
  render(<QrImage text="x" label="Code" />);
  await act(async () => maker.pending[0].fail());
  const box = screen.getByRole("img", { name: "Code" });
  expect(box.tagName).toBe("SPAN");
  expect(box.style.height).toBe("160px");
});

test("a code for an earlier text that arrives late is dropped", async () => {
  const view = render(<QrImage text="first" label="Code" />);
  view.rerender(<QrImage text="second" label="Code" />);
  await act(async () => maker.pending[1].done("data:second"));
  await act(async () => maker.pending[0].done("data:first"));
  expect(screen.getByRole("img", { name: "Code" }).getAttribute("src")).toBe("data:second");
  view.unmount();
});
