import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, test } from "vitest";
import { sharedLoad } from "./sharedLoad";

afterEach(cleanup);

/** A loader whose calls are answered by hand, in any order. */
function manualLoader() {
  const pending: { answer: (value: string) => void; fail: (error: string) => void }[] = [];
  const loader = () => new Promise<string>((answer, fail) => pending.push({ answer, fail }));
  return { loader, pending };
}

function Figures({ load }: { load: ReturnType<typeof sharedLoad<string>> }) {
  const state = load.use();
  return <p data-testid="figures">{state.loading ? "loading" : state.error || state.data}</p>;
}

const shown = () => screen.getByTestId("figures").textContent;

describe("sharedLoad", () => {
  test("a late answer for a screen that has closed never reaches the next screen", async () => {
    const { loader, pending } = manualLoader();
    const load = sharedLoad(loader);
    const first = render(<Figures load={load} />);
    expect(pending).toHaveLength(1);
    first.unmount();

    render(<Figures load={load} />);
    expect(pending).toHaveLength(2);
    await act(async () => pending[1].answer("new figures"));
    expect(shown()).toBe("new figures");

    await act(async () => pending[0].answer("old figures"));
    expect(shown()).toBe("new figures");
  });

  test("a late failure for a closed screen does not show on the next one", async () => {
    const { loader, pending } = manualLoader();
    const load = sharedLoad(loader);
    render(<Figures load={load} />).unmount();
    render(<Figures load={load} />);
    await act(async () => pending[1].answer("new figures"));
    await act(async () => pending[0].fail("The database is busy. Try again."));
    expect(shown()).toBe("new figures");
  });

  test("two pieces shown together share one load", async () => {
    const { loader, pending } = manualLoader();
    const load = sharedLoad(loader);
    render(
      <>
        <Figures load={load} />
        <Figures load={load} />
      </>,
    );
    expect(pending).toHaveLength(1);
    await act(async () => pending[0].answer("figures"));
    expect(screen.getAllByTestId("figures").map((element) => element.textContent)).toEqual(["figures", "figures"]);
  });
});
