import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { loadAppStyles } from "../../kit/testStyles";
import { LogoPicker } from "./LogoPicker";
import { prepareLogo } from "./prepareLogo";

vi.mock("./prepareLogo", () => ({ prepareLogo: vi.fn() }));

const LOGO = "data:image/png;base64,TE9HTw==";

beforeEach(() => {
  vi.mocked(prepareLogo).mockReset().mockResolvedValue(LOGO);
});

afterEach(cleanup);

/** The picker with a draft of its own, reporting every change. */
function open(initial: string | null = null) {
  const changes: (string | null)[] = [];
  function Holder() {
    const [logo, setLogo] = useState(initial);
    return (
      <LogoPicker
        value={logo}
        onChange={(next) => {
          changes.push(next);
          setLogo(next);
        }}
      />
    );
  }
  const { container } = render(<Holder />);
  const chooser = container.querySelector('input[type="file"]') as HTMLInputElement;
  return { changes, chooser };
}

const choose = async (chooser: HTMLInputElement, file = new File(["x"], "logo.png", { type: "image/png" })) => {
  fireEvent.change(chooser, { target: { files: [file] } });
  await act(async () => {});
};

describe("logo picker", () => {
  test("without a logo: Add logo twice, no Remove; a chosen file becomes the logo", async () => {
    const { changes, chooser } = open();
    expect(chooser.accept).toBe("image/jpeg,image/png,image/webp");
    expect(screen.getAllByRole("button", { name: "Add logo" })).toHaveLength(2);
    expect(screen.queryByRole("button", { name: "Remove" })).toBeNull();
    await choose(chooser);
    expect(changes).toEqual([LOGO]);
    expect(chooser.value).toBe("");
    expect(screen.getAllByRole("button", { name: "Change logo" })).toHaveLength(2);
    expect(screen.getAllByRole("button", { name: "Change logo" })[0].querySelector("img")?.getAttribute("src")).toBe(LOGO);
  });

  test("Remove sets the logo to none", () => {
    const { changes } = open(LOGO);
    fireEvent.click(screen.getByRole("button", { name: "Remove" }));
    expect(changes).toEqual([null]);
    expect(screen.getAllByRole("button", { name: "Add logo" })).toHaveLength(2);
  });

  test("while the file is prepared the box and link are disabled and the link says so", async () => {
    let finish!: (url: string) => void;
    vi.mocked(prepareLogo).mockReturnValue(new Promise((done) => (finish = done)));
    const { chooser } = open();
    await choose(chooser);
    const [box, link] = screen.getAllByRole("button", { name: /logo|Preparing…/ }) as HTMLButtonElement[];
    expect(link.textContent).toBe("Preparing…");
    expect(box.disabled && link.disabled).toBe(true);
    await act(async () => finish(LOGO));
    expect(screen.getAllByRole("button", { name: "Change logo" }).every((b) => !(b as HTMLButtonElement).disabled)).toBe(true);
  });

  test.each([
    ["its message", new Error("That logo is larger than 5 MB. Choose a smaller file."), "That logo is larger than 5 MB. Choose a smaller file."],
    ["a fallback when it has none", new Error(""), "That logo could not be used."],
    ["a fallback for a thrown non-error", { odd: true }, "That logo could not be used."],
  ])("a failure shows %s and keeps the logo", async (_, failure, message) => {
    vi.mocked(prepareLogo).mockRejectedValue(failure);
    const { changes, chooser } = open(LOGO);
    await choose(chooser);
    expect(screen.getByText(message)).toBeTruthy();
    expect(changes).toEqual([]);
    vi.mocked(prepareLogo).mockResolvedValue(LOGO);
    await choose(chooser);
    expect(screen.queryByText(message)).toBeNull();
  });
});

describe("logo picker while a new file is prepared", () => {
  test("Remove waits too, so the prepared file cannot bring back a removed logo", async () => {
    let finish!: (url: string) => void;
    vi.mocked(prepareLogo).mockReturnValue(new Promise((done) => (finish = done)));
    const { changes, chooser } = open(LOGO);
    await choose(chooser);
    const remove = screen.getByRole("button", { name: "Remove" }) as HTMLButtonElement;
    expect(remove.disabled).toBe(true);
    fireEvent.click(remove);
    expect(changes).toEqual([]);
    await act(async () => finish(LOGO));
    expect((screen.getByRole("button", { name: "Remove" }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("logo picker styles", () => {
  test("with every area's styles on the page the box is as wide as a receipt logo, on the paper's white", () => {
    const unload = loadAppStyles();
    try {
      const { chooser } = open(LOGO);
      const box = getComputedStyle(chooser.parentElement!.querySelector("img")!.closest("button")!);
      expect([box.width, box.height, box.padding, box.backgroundColor]).toEqual(["116px", "64px", "6px", "rgb(255, 255, 255)"]);
    } finally {
      unload();
    }
  });
});
