import logoUrl from "../assets/logo.svg";

/** The app icon on its glowing tile beside the wordmark and a product word. */
export function BrandBlock({ product = "Ombrelin" }: { product?: string }) {
  return (
    <div className="brand-block">
      <span className="brand-tile" aria-hidden="true">
        <img src={logoUrl} width={30} height={30} alt="" draggable={false} />
      </span>
      <span className="brand-words">
        <span className="brand-wordmark">Velmar</span>
        <span className="brand-product">{product}</span>
      </span>
    </div>
  );
}
