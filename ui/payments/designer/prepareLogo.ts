// A chosen logo is shrunk to what a receipt prints, and stays a PNG (so a
// transparent background survives) unless that comes out too large for the
// stored design; then it becomes a JPEG on white.

const TYPES = ["image/jpeg", "image/png", "image/webp"];
const MAX_BYTES = 5 * 1024 * 1024;
export const LOGO_MAX_WIDTH = 640;
export const LOGO_MAX_HEIGHT = 260;
// Leaves room under the back end's 400,000-byte limit for the design's other texts.
const MAX_PNG_LENGTH = 380_000;
const JPEG_QUALITY = 0.9;

export async function prepareLogo(file: File): Promise<string> {
  if (!TYPES.includes(file.type)) throw new Error("Choose a PNG, JPEG or WebP logo.");
  if (file.size > MAX_BYTES) throw new Error("That logo is larger than 5 MB. Choose a smaller file.");
  let image: ImageBitmap;
  try {
    // Decoded without an object URL: the page's policy allows no blob: images.
    image = await createImageBitmap(file);
  } catch {
    throw new Error("That file could not be read as an image.");
  }
  try {
    const scale = Math.min(1, LOGO_MAX_WIDTH / image.width, LOGO_MAX_HEIGHT / image.height);
    const canvas = document.createElement("canvas");
    canvas.width = Math.max(1, Math.round(image.width * scale));
    canvas.height = Math.max(1, Math.round(image.height * scale));
    const context = canvas.getContext("2d");
    if (!context) throw new Error("This computer could not process the logo.");
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = "high";
    context.drawImage(image, 0, 0, canvas.width, canvas.height);
    const png = canvas.toDataURL("image/png");
    if (png.length <= MAX_PNG_LENGTH) return png;
    // JPEG has no transparency: white behind the drawing, not black.
    context.globalCompositeOperation = "destination-over";
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, canvas.width, canvas.height);
    return canvas.toDataURL("image/jpeg", JPEG_QUALITY);
  } finally {
    image.close();
  }
}
