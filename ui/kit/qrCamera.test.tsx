import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { createRepeatFilter, QrCameraScanner } from "./QrCameraScanner";
import { CAMERA_BLOCKED, CAMERA_STOPPED_READING, NO_CAMERA, useQrCamera } from "./useQrCamera";
import { eventually } from "../testing/hangGuard";

// The QR library stand-in: the test drives the decode callback by hand.
type Decoded = (result: { getText(): string } | undefined, error?: unknown) => void;
const library = vi.hoisted(() => {
  class QuietFailure extends Error {}
  const state = { decode: null as null | ((text?: string, error?: unknown) => void), controlsStop: vi.fn() };
  return { QuietFailure, state };
});
vi.mock("./qrReaderLibrary", () => ({
  createReader: () => ({
    decodeFromStream: async (_stream: MediaStream, _video: HTMLVideoElement, callback: Decoded) => {
      library.state.decode = (text, error) => callback(text === undefined ? undefined : { getText: () => text }, error);
      return { stop: library.state.controlsStop };
    },
  }),
  isQuietFailure: (error: unknown) => error instanceof library.QuietFailure,
}));

function fakeStream() {
  const tracks = [{ stop: vi.fn() }, { stop: vi.fn() }];
  return { stream: { getTracks: () => tracks } as unknown as MediaStream, tracks };
}

function withCamera(getUserMedia: (constraints: MediaStreamConstraints) => Promise<MediaStream>) {
  Object.defineProperty(navigator, "mediaDevices", { configurable: true, value: { getUserMedia: vi.fn(getUserMedia) } });
  return (navigator.mediaDevices as unknown as { getUserMedia: ReturnType<typeof vi.fn> }).getUserMedia;
}

beforeEach(() => {
  library.state.decode = null;
  library.state.controlsStop = vi.fn();
});
afterEach(() => {
  cleanup();
  Object.defineProperty(navigator, "mediaDevices", { configurable: true, value: undefined });
});

describe("repeat filter", () => {
  test.each([
    ["a new text always passes", [["A", 0], ["B", 10], ["A", 20]], [true, true, true]],
    ["the same text within 2,500 ms is dropped", [["A", 0], ["A", 2499]], [true, false]],
    ["the same text at 2,500 ms passes again", [["A", 0], ["A", 2500]], [true, true]],
    // Drops at 2,000 and 2,400 do not restart the window that began at 0.
    ["dropped repeats do not restart the window", [["A", 0], ["A", 2000], ["A", 2400], ["A", 2600]], [true, false, false, true]],
    ["another text in between makes a repeat new", [["A", 0], ["B", 100], ["A", 200]], [true, true, true]],
  ] as [string, [string, number][], boolean[]][])("%s", (_, reads, passed) => {
    let clock = 0;
    const passes = createRepeatFilter(2500, () => clock);
    expect(
      reads.map(([text, at]) => {
        clock = at;
        return passes(text);
      }),
    ).toEqual(passed);
  });
});

describe("camera scanner", () => {
  test("asks for the rear camera without sound, passes reads through the filter and reports real errors only", async () => {
    const { stream } = fakeStream();
    const getUserMedia = withCamera(async () => stream);
    let clock = 0;
    const video = document.createElement("video");
    const onRead = vi.fn();
    const onError = vi.fn();
    await new QrCameraScanner(video, () => clock).start(onRead, onError, new AbortController().signal);
    expect(getUserMedia).toHaveBeenCalledWith({ video: { facingMode: { ideal: "environment" } }, audio: false });
    library.state.decode!("MRR1:R-1:x");
    clock = 1000;
    library.state.decode!("MRR1:R-1:x");
    library.state.decode!(undefined, new library.QuietFailure());
    expect(onError).not.toHaveBeenCalled();
    const broken = new Error("decoder broke");
    library.state.decode!(undefined, broken);
    expect(onRead.mock.calls).toEqual([["MRR1:R-1:x"]]);
    expect(onError.mock.calls).toEqual([[broken]]);
  });

  test("stop and abort release the camera; nothing is passed on afterwards", async () => {
    const { stream, tracks } = fakeStream();
    withCamera(async () => stream);
    const video = document.createElement("video");
    const onRead = vi.fn();
    const controller = new AbortController();
    await new QrCameraScanner(video).start(onRead, vi.fn(), controller.signal);
    video.srcObject = stream;
    controller.abort();
    expect(library.state.controlsStop).toHaveBeenCalled();
    for (const track of tracks) expect(track.stop).toHaveBeenCalled();
    expect(video.srcObject).toBeNull();
    library.state.decode!("MRR1:R-1:x");
    expect(onRead).not.toHaveBeenCalled();
  });

  test("an abort while the camera opens releases it as soon as it has opened", async () => {
    const { stream, tracks } = fakeStream();
    let opened!: (value: MediaStream) => void;
    withCamera(() => new Promise((done) => (opened = done)));
    const controller = new AbortController();
    const starting = new QrCameraScanner(document.createElement("video")).start(vi.fn(), vi.fn(), controller.signal);
    await eventually(() => expect(opened).toBeTypeOf("function"));
    controller.abort();
    opened(stream);
    await starting;
    for (const track of tracks) expect(track.stop).toHaveBeenCalled();
    expect(library.state.decode).toBeNull();
  });

  test("without a camera interface starting fails", async () => {
    await expect(
      new QrCameraScanner(document.createElement("video")).start(vi.fn(), vi.fn(), new AbortController().signal),
    ).rejects.toThrow();
  });
});

function CameraProbe({ on, onRead, onStop }: { on: boolean; onRead: (text: string) => void; onStop: () => void }) {
  // The video element is put in the document by the test.
  const error = useQrCamera(on, document.querySelector("video"), onRead, onStop);
  return <output>{error}</output>;
}

describe("useQrCamera", () => {
  const mount = (on: boolean, onRead = vi.fn(), onStop = vi.fn()) => {
    document.body.appendChild(document.createElement("video"));
    const view = render(<CameraProbe on={on} onRead={onRead} onStop={onStop} />);
    return { view, onRead, onStop, text: () => view.container.querySelector("output")!.textContent };
  };
  afterEach(() => document.querySelectorAll("video").forEach((video) => video.remove()));

  test.each([
    ["a refusal", Object.assign(new Error("denied"), { name: "NotAllowedError" }), CAMERA_BLOCKED],
    ["no camera", Object.assign(new Error("none"), { name: "NotFoundError" }), NO_CAMERA],
    ["a camera in use", Object.assign(new Error("busy"), { name: "NotReadableError" }), NO_CAMERA],
  ])("%s gives its text and switches the camera off", async (_, failure, text) => {
    withCamera(() => Promise.reject(failure));
    const probe = mount(true);
    await eventually(() => expect(probe.text()).toBe(text));
    expect(probe.onStop).toHaveBeenCalledTimes(1);
  });

  test("no camera interface at all is a missing camera", async () => {
    const probe = mount(true);
    await eventually(() => expect(probe.text()).toBe(NO_CAMERA));
  });

  test("a decoding error gives the stopped-reading text; reads reach the latest callback; off releases the camera", async () => {
    const { stream, tracks } = fakeStream();
    withCamera(async () => stream);
    const probe = mount(true);
    await eventually(() => expect(library.state.decode).not.toBeNull());
    const later = vi.fn();
    probe.view.rerender(<CameraProbe on onRead={later} onStop={probe.onStop} />);
    act(() => library.state.decode!("MRR1:R-9:abc"));
    expect(later).toHaveBeenCalledWith("MRR1:R-9:abc");
    expect(probe.onRead).not.toHaveBeenCalled();
    act(() => library.state.decode!(undefined, new Error("broken")));
    expect(probe.text()).toBe(CAMERA_STOPPED_READING);
    probe.view.rerender(<CameraProbe on={false} onRead={later} onStop={probe.onStop} />);
    for (const track of tracks) expect(track.stop).toHaveBeenCalled();
    expect(probe.onStop).not.toHaveBeenCalled();
  });
});
