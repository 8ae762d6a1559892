// Letters joined through a zero-width joiner (Sinhala's ව්‍යා, its ශ්‍රී) are drawn as one shape. When a
// text's ellipsis falls inside such a group the web view draws the group whole and leaves the ellipsis out;
// as one box of its own the group is left out whole instead, and the ellipsis shows.
const ZWJ = "\u200D";
const letters = new Intl.Segmenter(undefined, { granularity: "grapheme" });

/** The text in runs: plain text, and letters joined through a zero-width joiner (odd positions). */
function letterGroups(text: string): string[] {
  const runs = [""];
  let joining = false;
  for (const { segment } of letters.segment(text)) {
    if (joining) runs[runs.length - 1] += segment;
    else if (segment.endsWith(ZWJ)) runs.push(segment);
    else runs[runs.length - 1] += segment;
    joining = segment.endsWith(ZWJ);
    // A group ends with the first letter not joined to the next.
    if (!joining && runs.length % 2 === 0) runs.push("");
  }
  return runs;
}

/** A one-line text cut with an ellipsis, never inside letters joined into one shape. */
export function WholeLetterGroups({ text }: { text: string }) {
  return (
    <>
      {letterGroups(text).map((run, index) =>
        index % 2 === 1 ? (
          <span key={index} className="whole-letters">
            {run}
          </span>
        ) : (
          run
        ),
      )}
    </>
  );
}
