import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { fakeBackend } from "../shell/testBackend";
import { QrCheckIn } from "./QrCheckIn";
import { renderAs, settle } from "./testRender";

vi.mock("../kit/shell", async () => (await import("../shell/shellMock")).shellMock());

// The camera as the form sees it: the test plays what it reads, or refuses to start.
const camera = vi.hoisted(() => ({
  read: null as null | ((text: string) => void),
  refusal: null as null | Error,
  stopped: 0,
}));
vi.mock("../kit/QrCameraScanner", () => ({
  QrCameraScanner: class {
    async start(onRead: (text: string) => void) {
      if (camera.refusal) throw camera.refusal;
      camera.read = onRead;
      return () => {
        camera.stopped += 1;
        camera.read = null;
      };
    }
  },
}));

beforeEach(() => {
  camera.read = null;
  camera.refusal = null;
  camera.stopped = 0;
});
afterEach(cleanup);

const punch = { kind: "CHECKED_IN", memberName: "Ada Lovelace", accessStatus: "OK", method: "QR" };

describe("camera check-in", () => {
  test("a card read by the camera is checked in directly, even with typed text in the field, and the camera stays on", async () => {
    const backend = fakeBackend({ qr_check_in: async () => punch });
    const onCheckedIn = vi.fn();
    renderAs("FRONT_DESK", <QrCheckIn onCheckedIn={onCheckedIn} />);
    const toggle = screen.getByRole("button", { name: "Use camera" });
    expect(toggle.getAttribute("aria-pressed")).toBe("false");
    const field = screen.getByRole("textbox", { name: "Card code" }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: "MRM-TYPED" } });
    fireEvent.click(toggle);
    await settle();
    expect(screen.getByRole("button", { name: "Stop camera" }).getAttribute("aria-pressed")).toBe("true");
    expect(document.querySelector("video.att-camera")).not.toBeNull();
    await act(async () => camera.read!(" MRM-3F9A0C12BE "));
    expect(backend.calls("qr_check_in").map(([, args]) => args)).toEqual([{ code: "MRM-3F9A0C12BE" }]);
    expect(field.value).toBe("");
    expect(screen.getByText("Ada Lovelace checked in")).toBeTruthy();
    expect(onCheckedIn).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "Stop camera" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Stop camera" }));
    await settle();
    expect(camera.stopped).toBe(1);
    expect(document.querySelector("video")).toBeNull();
  });

  test("a refused camera shows the reader's text and switches the camera off", async () => {
    fakeBackend({});
    camera.refusal = Object.assign(new Error("denied"), { name: "NotAllowedError" });
    renderAs("FRONT_DESK", <QrCheckIn onCheckedIn={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Use camera" }));
    await settle();
    await settle();
    expect(screen.getByRole("alert").textContent).toBe(
      "Camera access was blocked. Allow Ombrelin to use the camera in your computer’s privacy settings.",
    );
    expect(screen.getByRole("button", { name: "Use camera" }).getAttribute("aria-pressed")).toBe("false");
    expect(document.querySelector("video")).toBeNull();
  });
});
