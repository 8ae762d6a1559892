import { describe, expect, test, vi } from "vitest";
import { REPORT_TRIES, resendingWhenLate } from "./steadyReports";

const late = () => new Error('[vitest-worker]: Timeout calling "onTaskUpdate"');

describe("a progress report the main process is late to take", () => {
  test("is sent again, and the run goes on once it is taken", async () => {
    const send = vi.fn<(pack: string) => Promise<string>>().mockRejectedValueOnce(late()).mockResolvedValue("taken");
    await expect(resendingWhenLate(send)("pack")).resolves.toBe("taken");
    expect(send.mock.calls).toEqual([["pack"], ["pack"]]);
  });

  test.each([
    ["another failure", () => new Error("Entity must be found"), 1],
    ["a report never taken", late, REPORT_TRIES],
  ])("%s still fails the run", async (_, failure, sent) => {
    const send = vi.fn<() => Promise<void>>().mockImplementation(() => Promise.reject(failure()));
    await expect(resendingWhenLate(send)()).rejects.toThrow(failure().message);
    expect(send).toHaveBeenCalledTimes(sent);
  });
});
