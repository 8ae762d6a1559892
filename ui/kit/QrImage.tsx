import QRCode from "qrcode";
import { useEffect, useState } from "react";

interface QrImageProps {
  text: string;
  size?: number;
  label: string;
  className?: string;
}

/** The QR code of `text`, drawn `size` CSS pixels square. */
export function QrImage({ text, size = 160, label, className }: QrImageProps) {
  const [made, setMade] = useState<{ key: string; url: string } | null>(null);
  const key = `${size}\n${text}`;

  useEffect(() => {
    let current = true;
    QRCode.toDataURL(text, {
      errorCorrectionLevel: "M",
      margin: 1,
      width: size * 2,
      color: { dark: "#0f1b2dff", light: "#ffffffff" },
    }).then(
      (url) => {
        // A code for an older text or size, or for a removed image, is dropped.
        if (current) setMade({ key, url });
      },
      () => {
        if (current) setMade(null);
      },
    );
    return () => {
      current = false;
    };
  }, [key, text, size]);

  const classes = ["qr-image", className].filter(Boolean).join(" ");
  if (!made || made.key !== key) {
    return <span className={classes} role="img" aria-label={label} style={{ width: size, height: size }} />;
  }
  return <img className={classes} src={made.url} alt={label} width={size} height={size} />;
}
