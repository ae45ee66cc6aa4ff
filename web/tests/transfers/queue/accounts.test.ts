// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SignOutReason } from "../../../src/transfers/queue/ports";
import { downloadItem, queueHarness, settle, type Harness } from "./support/queue-harness";

let h: Harness;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(async () => {
  await h.queue.stop();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const listed = () => [
  ...h.queue.getSnapshot().downloads.map((item) => `${item.videoId}:${item.status}`),
  ...h.queue.getSnapshot().uploads.map((item) => `${item.id}:${item.status}`),
];

// The store answers what was saved last.
function storeHolds(first: unknown) {
  let stored = first;
  h.native.answers.set("save_download_state", (args) => {
    stored = args.state;
    return null;
  });
  h.native.answers.set("get_download_state", () => stored);
}

// Account A left a paused download a1, its partial file on disk.
const storedByA = {
  version: 2,
  savedAt: 1,
  accountId: "acct-a",
  items: [downloadItem("a1", { status: "paused" })],
  uploads: [],
};

async function signIn(token: string, account: string | null) {
  h.session.update({ sessionToken: token });
  await settle();
  h.library.update({ currentUser: account === null ? null : { id: account } });
  await settle();
}

describe("the lists of several accounts on one machine", () => {
  it.each<SignOutReason>(["unauthorized", "user"])(
    "another account's changes keep the stored lists, and each account gets only its own back (B leaves: %s)",
    async (reason) => {
      h = queueHarness({ token: "tok-b", currentUser: { id: "acct-b" } });
      storeHolds(storedByA);
      await h.queue.start();
      expect(listed()).toEqual([]);
      // The planners keep off A's partial file meanwhile.
      expect(h.queue.storedDownloadPaths()).toEqual(["/downloads/Project/a1.mp4"]);
      h.queue.addDownloads([downloadItem("b1", { status: "paused" })]);
      await vi.advanceTimersByTimeAsync(3_000);
      expect(h.native.savedStates().at(-1)).toMatchObject({
        version: 2,
        accountId: "acct-b",
        items: [{ videoId: "b1" }],
        otherAccounts: [{ accountId: "acct-a", items: [{ videoId: "a1", status: "paused" }] }],
      });

      await h.signOut(reason);
      h.library.update({ currentUser: null });
      await vi.advanceTimersByTimeAsync(3_000);
      await signIn("tok-a", "acct-a");
      expect(listed()).toEqual(["a1:paused"]);
      h.queue.addDownloads([downloadItem("a2", { status: "paused" })]);
      await vi.advanceTimersByTimeAsync(3_000);

      await h.signOut("unauthorized");
      h.library.update({ currentUser: null });
      await signIn("tok-b2", "acct-b");
      // B's own list is back only if B left without emptying it.
      expect(listed()).toEqual(reason === "unauthorized" ? ["b1:paused"] : []);
    },
  );
});
