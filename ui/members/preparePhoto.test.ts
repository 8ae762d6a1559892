import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { preparePhoto } from "./preparePhoto";

const fileOf = (type: string, bytes = 1000) => new File([new Uint8Array(bytes)], "photo", { type });

let bitmap: { width: number; height: number; close: ReturnType<typeof vi.fn> };
let context: { drawImage: ReturnType<typeof vi.fn>; imageSmoothingEnabled?: boolean; imageSmoothingQuality?: string } | null;
let canvas: HTMLCanvasElement | undefined;
const decode = vi.fn();

beforeEach(() => {
  bitmap = { width: 4000, height: 3000, close: vi.fn() };
  context = { drawImage: vi.fn() };
  canvas = undefined;
  decode.mockReset().mockImplementation(() => Promise.resolve(bitmap));
  vi.stubGlobal("createImageBitmap", decode);
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
    canvas = this;
    return context as never;
  });
  vi.spyOn(HTMLCanvasElement.prototype, "toDataURL").mockImplementation(
    (type?: string, quality?: unknown) => `data:${type};base64,${String(quality)}`,
  );
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("preparePhoto", () => {
  test.each([
    ["a GIF", fileOf("image/gif"), "Choose a JPEG, PNG or WebP photo."],
    ["a file without a type", fileOf(""), "Choose a JPEG, PNG or WebP photo."],
    ["a 6 MB JPEG", fileOf("image/jpeg", 6 * 1024 * 1024), "That photo is larger than 5 MB. Choose a smaller one."],
    ["a PNG one byte over 5 MB", fileOf("image/png", 5 * 1024 * 1024 + 1), "That photo is larger than 5 MB. Choose a smaller one."],
  ])("%s is refused before decoding", async (_, file, message) => {
    await expect(preparePhoto(file)).rejects.toThrow(message);
    expect(decode).not.toHaveBeenCalled();
  });

  test.each([
    ["landscape 4000 × 3000", 4000, 3000, [500, 0, 3000, 3000]],
    ["portrait 1200 × 1600", 1200, 1600, [0, 200, 1200, 1200]],
    ["square 320 × 320", 320, 320, [0, 0, 320, 320]],
  ])("a %s photo becomes its centred square at 320 × 320", async (_, width, height, source) => {
    bitmap.width = width;
    bitmap.height = height;
    const url = await preparePhoto(fileOf("image/webp", 5 * 1024 * 1024));
    expect(url).toBe("data:image/jpeg;base64,0.86");
    expect(canvas?.width).toBe(320);
    expect(canvas?.height).toBe(320);
    expect(context!.drawImage).toHaveBeenCalledWith(bitmap, ...source, 0, 0, 320, 320);
    expect(context!.imageSmoothingQuality).toBe("high");
    expect(bitmap.close).toHaveBeenCalledTimes(1);
  });

  test("a file that does not decode is refused with its own message", async () => {
    decode.mockImplementation(() => Promise.reject(new DOMException("bad data")));
    await expect(preparePhoto(fileOf("image/png"))).rejects.toThrow("That file could not be read as a photo.");
  });

  test("without a drawing context it fails and still releases the image", async () => {
    context = null;
    await expect(preparePhoto(fileOf("image/jpeg"))).rejects.toThrow("This computer could not process the photo.");
    expect(bitmap.close).toHaveBeenCalledTimes(1);
  });
});
