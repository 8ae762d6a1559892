// A "YYYY-MM-DD" date, as the back end writes a plan's dates into its payment's description.
const ISO_DATE = /(\d{4}-\d{2}-\d{2})/;

/** A text whose dates never break at their hyphens; lines break between words. */
export function WholeDates({ text }: { text: string }) {
  return (
    <>
      {text.split(ISO_DATE).map((part, index) =>
        index % 2 === 1 ? (
          <span key={index} className="whole-date">
            {part}
          </span>
        ) : (
          part
        ),
      )}
    </>
  );
}
