// The gym's logo stays on this PC as a data URL; the back end never sees it.

export const LOGO_KEY = "velmar.gym.logo";
export const LOGO_MAX_BYTES = 1_870_000;

export function readLogo(): string | null {
  try {
    return window.localStorage.getItem(LOGO_KEY);
  } catch {
    return null;
  }
}

/** Stores the logo; a full storage keeps it only until the page is left. */
export function storeLogo(dataUrl: string | null): void {
  try {
    if (dataUrl === null) window.localStorage.removeItem(LOGO_KEY);
    else window.localStorage.setItem(LOGO_KEY, dataUrl);
  } catch {
    // quota exceeded: the preview still shows
  }
}

export function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("The image could not be read."));
    reader.readAsDataURL(file);
  });
}
