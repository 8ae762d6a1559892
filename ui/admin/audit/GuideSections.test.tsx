import { cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { fakeBackend } from "../../shell/testBackend";
import { renderAs, settle } from "../dashboard/testRender";
import { GettingStartedSection } from "./GettingStartedSection";
import { UserGuideSection } from "./UserGuideSection";

vi.mock("../../kit/shell", async () => (await import("../../shell/shellMock")).shellMock());

afterEach(cleanup);

const topicTitles = () => [...document.querySelectorAll(".guide-topic summary strong")].map((title) => title.textContent);
const searchGuide = (text: string) =>
  fireEvent.change(screen.getByRole("searchbox", { name: "Search the guide" }), { target: { value: text } });

describe("user guide", () => {
  test("with an empty search: the first-day steps and all 11 topics, closed", () => {
    renderAs("TRAINER", <UserGuideSection />);
    expect(screen.getByText("Your first day in four steps")).toBeTruthy();
    const steps = [...document.querySelectorAll(".guide-first-steps li")].map((step) => step.textContent);
    expect(steps).toEqual(["1Add your packages", "2Register members", "3Connect the fingerprint machine", "4Sell the first plan"]);
    expect(screen.getByText("11 topics")).toBeTruthy();
    expect(topicTitles()[0]).toBe("Set up your gym");
    expect(topicTitles()[10]).toBe("Keyboard shortcuts");
    expect([...document.querySelectorAll("details.guide-topic")].every((card) => !(card as HTMLDetailsElement).open)).toBe(true);
  });

  test.each([
    ["backup", ["Backups and moving to a new PC"], "1 topic"],
    ["  RENEW ", ["Sell or renew a plan"], "1 topic"],
    ["repeat window", ["Check-ins at the front desk"], "1 topic"],
    ["fingerprint", ["Connect the fingerprint machine", "Enrol a member’s fingerprint", "Check-ins at the front desk", "Run payroll"], "4 topics"],
  ])("searching %j shows %j", (text, titles, count) => {
    renderAs("OWNER", <UserGuideSection />);
    searchGuide(text);
    expect(topicTitles()).toEqual(titles);
    expect(screen.getByText(count)).toBeTruthy();
    expect(screen.queryByText("Your first day in four steps")).toBeNull();
  });

  test("a search found nowhere names the typed text in the no-match line", () => {
    renderAs("OWNER", <UserGuideSection />);
    searchGuide("Zumba ");
    expect(screen.getByText("No topics match “Zumba ”.")).toBeTruthy();
    expect(screen.getByText("0 topics")).toBeTruthy();
  });

  test("an opened topic shows its numbered steps and its link", () => {
    renderAs("OWNER", <UserGuideSection />);
    searchGuide("backup");
    const card = document.querySelector("details.guide-topic") as HTMLDetailsElement;
    fireEvent.click(card.querySelector("summary")!);
    expect(card.open).toBe(true);
    expect(card.querySelectorAll("ol.guide-steps li")).toHaveLength(2);
    expect(screen.getByRole("link", { name: "Open backups" }).getAttribute("href")).toBe("/settings/backups");
  });

  test("a topic without a link has none", () => {
    renderAs("OWNER", <UserGuideSection />);
    searchGuide("three times");
    const card = document.querySelector("details.guide-topic")!;
    expect(card.querySelector("a")).toBeNull();
  });
});

describe("connecting the fingerprint machine", () => {
  const connectSteps = () => {
    searchGuide("Cloud Server");
    return [...document.querySelectorAll("details.guide-topic ol.guide-steps li")].map((step) => step.textContent);
  };

  test.each([
    ["the gym's own port", async () => ({ gatewayPort: 4370 }), "port 4370"],
    ["the Fingerprint page while the port is not known", () => Promise.reject("Database error: locked"), "the server port shown on the Fingerprint page"],
  ])("names %s and the Accept step", async (_, getSettings, port) => {
    fakeBackend({ get_settings: getSettings });
    renderAs("FRONT_DESK", <UserGuideSection />);
    await settle();
    const steps = connectSteps();
    expect(steps[1]).toBe(`On the machine open Comm, then Cloud Server, and enter this PC’s IP as the server address, ${port} and HTTPS off.`);
    expect(steps.join(" ")).not.toContain("port 3000");
    expect(steps[3]).toMatch(/^Check that the address shown is the machine’s own and choose Accept/);
  });
});

describe("tour buttons", () => {
  test.each([
    ["Getting started", () => <GettingStartedSection />, "Replay the dashboard guide"],
    ["User guide", () => <UserGuideSection />, "Start tour"],
  ])("%s: %s starts the tour", (_, section, button) => {
    const start = vi.fn();
    renderAs("FRONT_DESK", section(), start);
    fireEvent.click(screen.getByRole("button", { name: button }));
    expect(start).toHaveBeenCalledTimes(1);
  });
});
