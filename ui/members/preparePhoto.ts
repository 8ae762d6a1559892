// A chosen photo becomes a small square JPEG, so member rows stay far below
// the back end's size limit whatever the camera produced.

const TYPES = ["image/jpeg", "image/png", "image/webp"];
const MAX_BYTES = 5 * 1024 * 1024;
export const PHOTO_SIDE = 320;
const QUALITY = 0.86;

export async function preparePhoto(file: File): Promise<string> {
  if (!TYPES.includes(file.type)) throw new Error("Choose a JPEG, PNG or WebP photo.");
  if (file.size > MAX_BYTES) throw new Error("That photo is larger than 5 MB. Choose a smaller one.");
  let image: ImageBitmap;
  try {
    // Decoded without an object URL: the page's policy allows no blob: images.
    image = await createImageBitmap(file);
  } catch {
    throw new Error("That file could not be read as a photo.");
  }
  try {
    const side = Math.min(image.width, image.height);
    const canvas = document.createElement("canvas");
    canvas.width = PHOTO_SIDE;
    canvas.height = PHOTO_SIDE;
    const context = canvas.getContext("2d");
    if (!context) throw new Error("This computer could not process the photo.");
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = "high";
    context.drawImage(
      image,
      (image.width - side) / 2,
      (image.height - side) / 2,
      side,
      side,
      0,
      0,
      PHOTO_SIDE,
      PHOTO_SIDE,
    );
    return canvas.toDataURL("image/jpeg", QUALITY);
  } finally {
    image.close();
  }
}
