import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { prepareLogo } from "./prepareLogo";

const fileOf = (type: string, bytes = 1000) => new File([new Uint8Array(bytes)], "logo", { type });

interface FakeContext {
  drawImage: ReturnType<typeof vi.fn>;
  fillRect: ReturnType<typeof vi.fn>;
  imageSmoothingEnabled?: boolean;
  imageSmoothingQuality?: string;
  globalCompositeOperation?: string;
  fillStyle?: string;
}

let bitmap: { width: number; height: number; close: ReturnType<typeof vi.fn> };
let context: FakeContext | null;
let canvas: HTMLCanvasElement | undefined;
let pngLength: number;
const decode = vi.fn();

beforeEach(() => {
  bitmap = { width: 400, height: 100, close: vi.fn() };
  context = { drawImage: vi.fn(), fillRect: vi.fn() };
  canvas = undefined;
  pngLength = 1000;
  decode.mockReset().mockImplementation(() => Promise.resolve(bitmap));
  vi.stubGlobal("createImageBitmap", decode);
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
    canvas = this;
    return context as never;
  });
  // A PNG of the length the test wants; a JPEG that says how it was asked for.
  vi.spyOn(HTMLCanvasElement.prototype, "toDataURL").mockImplementation((type?: string, quality?: unknown) => {
    if (type === "image/png") {
      const head = "data:image/png;base64,";
      return head + "A".repeat(pngLength - head.length);
    }
    return `data:${type};base64,q=${String(quality)}`;
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("prepareLogo", () => {
  test.each([
    ["a GIF", fileOf("image/gif"), "Choose a PNG, JPEG or WebP logo."],
    ["an SVG", fileOf("image/svg+xml"), "Choose a PNG, JPEG or WebP logo."],
    ["a 6 MB PNG", fileOf("image/png", 6 * 1024 * 1024), "That logo is larger than 5 MB. Choose a smaller file."],
    ["a JPEG one byte over 5 MiB", fileOf("image/jpeg", 5 * 1024 * 1024 + 1), "That logo is larger than 5 MB. Choose a smaller file."],
  ])("%s is refused before decoding", async (_, file, message) => {
    await expect(prepareLogo(file)).rejects.toThrow(message);
    expect(decode).not.toHaveBeenCalled();
  });

  // source size, canvas size
  test.each([
    ["3000 × 3000 fits the height", 3000, 3000, 260, 260],
    ["2000 × 400 fits the width", 2000, 400, 640, 128],
    ["1000 × 1000 fits the height", 1000, 1000, 260, 260],
    ["a small 300 × 90 is never enlarged", 300, 90, 300, 90],
    ["a 5000 × 1 hairline keeps one row", 5000, 1, 640, 1],
    ["a 1 × 4000 sliver keeps one column", 1, 4000, 1, 260],
  ])("%s: %i × %i becomes %i × %i", async (_, width, height, outWidth, outHeight) => {
    bitmap.width = width;
    bitmap.height = height;
    const url = await prepareLogo(fileOf("image/webp", 5 * 1024 * 1024));
    expect(url.startsWith("data:image/png;base64,")).toBe(true);
    expect([canvas?.width, canvas?.height]).toEqual([outWidth, outHeight]);
    expect(context!.drawImage).toHaveBeenCalledWith(bitmap, 0, 0, outWidth, outHeight);
    expect(context!.imageSmoothingQuality).toBe("high");
    expect(bitmap.close).toHaveBeenCalledTimes(1);
  });

  test("a PNG of exactly 380,000 characters is kept; one more switches to a JPEG at 0.9 on white", async () => {
    pngLength = 380_000;
    expect((await prepareLogo(fileOf("image/png"))).length).toBe(380_000);
    expect(context!.fillRect).not.toHaveBeenCalled();

    pngLength = 380_001;
    expect(await prepareLogo(fileOf("image/png"))).toBe("data:image/jpeg;base64,q=0.9");
    expect(context!.globalCompositeOperation).toBe("destination-over");
    expect(context!.fillStyle).toBe("#ffffff");
    expect(context!.fillRect).toHaveBeenCalledWith(0, 0, 400, 100);
  });

  test("a file that does not decode is refused with its own message", async () => {
    decode.mockImplementation(() => Promise.reject(new DOMException("bad data")));
    await expect(prepareLogo(fileOf("image/png"))).rejects.toThrow("That file could not be read as an image.");
  });

  test("without a drawing context it fails and still releases the image", async () => {
    context = null;
    await expect(prepareLogo(fileOf("image/jpeg"))).rejects.toThrow("This computer could not process the logo.");
    expect(bitmap.close).toHaveBeenCalledTimes(1);
  });
});
