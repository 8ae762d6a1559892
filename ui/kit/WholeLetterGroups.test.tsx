import { cleanup, render } from "@testing-library/react";
import { afterEach, expect, test } from "vitest";
import { WholeLetterGroups } from "./WholeLetterGroups";

afterEach(cleanup);

const ZWJ = "\u200D";

// Letters joined through a zero-width joiner become one box; everything else stays plain text.
test.each([
  ["a Sinhala gym name", `කොළඹ නගර ව්${ZWJ}යායාම ශාලාව`, [`ව්${ZWJ}යා`]],
  ["two groups, one at the start", `ශ්${ZWJ}රී ලංකා ව්${ZWJ}යායාම`, [`ශ්${ZWJ}රී`, `ව්${ZWJ}යා`]],
  ["a chain of joins", `ක්${ZWJ}ෂ්${ZWJ}රම`, [`ක්${ZWJ}ෂ්${ZWJ}ර`]],
  ["a joiner at the end joins nothing after it", `නම ක්${ZWJ}`, [`ක්${ZWJ}`]],
  ["Sinhala without joiners", "කමලා රණවක", []],
  ["Latin", "Iron Temple Fitness", []],
  ["an emoji family, already one letter", `Gym 👨${ZWJ}👩${ZWJ}👧`, []],
  ["nothing", "", []],
])("%s keeps %j whole", (_name, text, groups) => {
  const { container } = render(
    <strong>
      <WholeLetterGroups text={text} />
    </strong>,
  );
  expect(container.textContent).toBe(text);
  expect([...container.querySelectorAll(".whole-letters")].map((group) => group.textContent)).toEqual(groups);
});
