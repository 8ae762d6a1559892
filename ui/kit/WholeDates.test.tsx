import { cleanup, render } from "@testing-library/react";
import { afterEach, expect, test } from "vitest";
import { WholeDates } from "./WholeDates";

afterEach(cleanup);

// Each date is one unbreakable run; the rest of the text is left as it was.
test.each([
  ["Monthly (2026-12-14 to 2027-12-13)", ["2026-12-14", "2027-12-13"]],
  ["2026-12-14", ["2026-12-14"]],
  ["Registration fee", []],
  ["Day pass 2026-1-4 and 12-2026-01", []],
  ["", []],
])("%j keeps %j whole", (text, dates) => {
  const { container } = render(
    <p>
      <WholeDates text={text} />
    </p>,
  );
  expect(container.textContent).toBe(text);
  expect([...container.querySelectorAll(".whole-date")].map((date) => date.textContent)).toEqual(dates);
});
