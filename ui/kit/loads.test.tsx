import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { fakeBackend } from "../shell/testBackend";
import { invoke } from "./link";
import { sharedLoad } from "./sharedLoad";
import { useLoad } from "./useLoad";

vi.mock("./shell", async () => (await import("../shell/shellMock")).shellMock());

afterEach(cleanup);

const settle = () => act(async () => {});

// "events:reload" comes when events meant for the page were dropped: what
// the page shows from loads is asked afresh, since the database holds the truth.
describe("loads after dropped events", () => {
  function Counted() {
    const load = useLoad(() => invoke("dashboard_summary"), []);
    return <p>{load.data === undefined ? "loading" : "shown"}</p>;
  }

  test("a shown screen's load runs again, and no longer once the screen is gone", async () => {
    const backend = fakeBackend({ dashboard_summary: async () => ({}) });
    const shown = render(<Counted />);
    await settle();
    expect(screen.getByText("shown")).toBeTruthy();
    expect(backend.calls("dashboard_summary")).toHaveLength(1);
    backend.emit("events:reload", null);
    await settle();
    expect(backend.calls("dashboard_summary")).toHaveLength(2);
    shown.unmount();
    backend.emit("events:reload", null);
    await settle();
    expect(backend.calls("dashboard_summary")).toHaveLength(2);
  });

  test("a shared load reloads once for all the pieces that show it, and not when none does", async () => {
    const summary = sharedLoad(() => invoke("dashboard_summary"));
    function Piece() {
      const state = summary.use();
      return <p>{state.data === undefined ? "loading" : "piece"}</p>;
    }
    const backend = fakeBackend({ dashboard_summary: async () => ({}) });
    const shown = render(
      <>
        <Piece />
        <Piece />
      </>,
    );
    await settle();
    const before = backend.calls("dashboard_summary").length;
    backend.emit("events:reload", null);
    await settle();
    expect(backend.calls("dashboard_summary")).toHaveLength(before + 1);
    shown.unmount();
    backend.emit("events:reload", null);
    await settle();
    expect(backend.calls("dashboard_summary")).toHaveLength(before + 1);
  });
});
