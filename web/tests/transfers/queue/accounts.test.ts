// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SignOutReason } from "../../../src/transfers/queue/ports";
import { downloadItem, queueHarness, settle, type Harness } from "./support/queue-harness";

// No stored item makes the re-check of stored lists fail; to see what such a
// failure keeps, the next re-checks can be made to fail.
const recheck = vi.hoisted(() => ({ failures: 0 }));
vi.mock("../../../src/transfers/queue/restore", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../../src/transfers/queue/restore")>();
  return {
    ...actual,
    restoreTransfers: (...args: Parameters<typeof actual.restoreTransfers>) => {
      if (recheck.failures === 0) return actual.restoreTransfers(...args);
      recheck.failures -= 1;
      return Promise.reject(new Error("the re-check failed"));
    },
  };
});

let h: Harness;

beforeEach(() => {
  recheck.failures = 0;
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

describe("writes while the account changes", () => {
  it.each([
    ["once B has signed in", true],
    ["while nobody is signed in", false],
  ])(
    "is written for the account whose lists it took, beside the others as they stood (it returns %s)",
    async (_name, signedInFirst) => {
      h = queueHarness({ token: "tok-a", currentUser: { id: "acct-a" } });
      storeHolds({ ...storedByA, accountId: "acct-c", items: [downloadItem("c1", { status: "paused" })] });
      await h.queue.start();
      h.queue.addDownloads([downloadItem("a1", { status: "paused" })]);
      // A stuck disk: the write begun 3 s later does not return.
      const release = h.native.hold("save_download_state");
      await vi.advanceTimersByTimeAsync(3_000);
      h.queue.addDownloads(["a2", "a3"].map((videoId) => downloadItem(videoId, { status: "paused" })));
      await vi.advanceTimersByTimeAsync(3_000);
      // A's token is refused; the sign-out goes on after its bound.
      const signingOut = h.signOut("unauthorized");
      await vi.advanceTimersByTimeAsync(5_000);
      await signingOut;
      h.library.update({ currentUser: null });
      if (signedInFirst) await signIn("tok-b", "acct-b");
      release();
      await settle();
      if (!signedInFirst) await signIn("tok-b", "acct-b");
      expect(listed()).toEqual([]);
      const others = [{ accountId: "acct-c", items: [{ videoId: "c1" }] }];
      expect(h.native.savedStates()).toMatchObject([
        { accountId: "acct-a", items: [{ videoId: "a1" }], otherAccounts: others },
        {
          accountId: "acct-a",
          items: [{ videoId: "a1" }, { videoId: "a2" }, { videoId: "a3" }],
          otherAccounts: others,
        },
      ]);
      // B's own save keeps A's lists as the late write left them.
      h.queue.addDownloads([downloadItem("b1", { status: "paused" })]);
      await vi.advanceTimersByTimeAsync(3_000);
      expect(h.native.savedStates().at(-1)).toMatchObject({
        accountId: "acct-b",
        items: [{ videoId: "b1" }],
        otherAccounts: [
          { accountId: "acct-a", items: [{ videoId: "a1" }, { videoId: "a2" }, { videoId: "a3" }] },
          ...others,
        ],
      });
    },
  );

  it("the save of Close and resume later is the account's whose lists it took, though a sign-out ends meanwhile", async () => {
    h = queueHarness({ token: "tok-a", currentUser: { id: "acct-a" } });
    await h.queue.start();
    h.queue.addDownloads([downloadItem("v1")]);
    await settle();
    // The close's native pause is stuck; the sign-out's is answered.
    let pauses = 0;
    h.native.answers.set("pause_all_downloads", () => (pauses++ === 0 ? new Promise(() => undefined) : null));
    h.dialogAnswers.push("Close and resume later");
    const closing = h.requestClose();
    await settle();
    await h.signOut("user");
    h.library.update({ currentUser: null });
    await vi.advanceTimersByTimeAsync(5_000);
    await closing;
    expect(h.window.destroyed).toBe(true);
    expect(h.native.savedStates()).toMatchObject([
      { accountId: "acct-a", items: [{ videoId: "v1", status: "pending" }] },
    ]);
  });

  it("the save of Close and resume later is for the account that chose it, though the stored lists were still being read then", async () => {
    h = queueHarness({ token: "tok-a", currentUser: { id: "acct-a" } });
    // A slow disk: the stored lists are still being read when the user closes.
    const releaseRead = h.native.hold("get_download_state");
    const started = h.queue.start();
    await settle();
    h.queue.addDownloads([downloadItem("v1")]);
    await settle();
    // Neither the close's native pause nor the sign-out's answers.
    h.native.answers.set("pause_all_downloads", () => new Promise(() => undefined));
    h.dialogAnswers.push("Close and resume later");
    const closing = h.requestClose();
    await settle();
    // The user signs out during the close's pause: who was signed in is
    // forgotten at once, and the read ends meanwhile.
    h.library.update({ currentUser: null });
    const signingOut = h.signOut("user");
    await settle();
    releaseRead();
    await vi.advanceTimersByTimeAsync(5_000);
    await Promise.all([closing, signingOut, started]);
    expect(h.window.destroyed).toBe(true);
    const saved = h.native.savedStates();
    expect(saved).toMatchObject([{ accountId: "acct-a", items: [{ videoId: "v1", status: "pending" }] }]);
    await h.queue.stop();

    // Whoever signs in next does not get them.
    h = queueHarness({ token: "tok-b", currentUser: { id: "acct-b" } });
    h.native.answers.set("get_download_state", () => saved[0]);
    await h.queue.start();
    expect(listed()).toEqual([]);
  });
});

// The token's account is not known: its profile could not be read yet.
async function startUnknown(stored: unknown, currentUser: { id: string } | null = null) {
  h = queueHarness({ token: "tok-1", sessionKey: "key-1", currentUser });
  storeHolds(stored);
  await h.queue.start();
}

const videoIds = (state: { items: { videoId: string }[] } | undefined) => state?.items.map((item) => item.videoId);

describe("while the account of the token is not known", () => {
  it.each([
    ["the profile not read", null],
    ["the fallback user", { id: "session" }],
  ])("the session saves what it lists, under its token's key, and keeps the stored lists (%s)", async (_name, user) => {
    await startUnknown(storedByA, user);
    h.queue.addDownloads([downloadItem("b1", { status: "paused" })]);
    await vi.advanceTimersByTimeAsync(60_000);
    const saved = h.native.savedStates().at(-1);
    expect(saved).toMatchObject({
      sessionKey: "key-1",
      items: [{ videoId: "b1" }],
      otherAccounts: [{ accountId: "acct-a", items: [{ videoId: "a1" }] }],
    });
    expect(saved).not.toHaveProperty("accountId");
  });

  it("asks for the profile again after growing, bounded pauses; once it names the account, its lists come back", async () => {
    await startUnknown(storedByA);
    const askedAt: number[] = [];
    h.fetchUser.mockImplementation(() => askedAt.push(Date.now() - started));
    const started = Date.now();
    await vi.advanceTimersByTimeAsync(200_000);
    expect(askedAt).toEqual([5_000, 15_000, 35_000, 75_000, 135_000, 195_000]);
    h.queue.addDownloads([downloadItem("b1", { status: "paused" })]);
    h.library.update({ currentUser: { id: "acct-a" } });
    await settle();
    expect(listed()).toEqual(["a1:paused", "b1:paused"]);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(askedAt).toHaveLength(6);
    const saved = h.native.savedStates().at(-1);
    expect(saved).toMatchObject({ accountId: "acct-a" });
    expect(videoIds(saved)).toEqual(["a1", "b1"]);
    expect(saved).not.toHaveProperty("otherAccounts");
  });

  it.each<[string, { token: string; sessionKey: string; currentUser: { id: string } | null }, string[]]>([
    ["another account", { token: "tok-b", sessionKey: "key-2", currentUser: { id: "acct-b" } }, []],
    ["the same token, its account still not known", { token: "tok-1", sessionKey: "key-1", currentUser: null }, ["b1"]],
    [
      "the same token, its account known",
      { token: "tok-1", sessionKey: "key-1", currentUser: { id: "acct-a" } },
      ["b1", "a1"],
    ],
  ])("a close hands nothing to another account: next start by %s lists %j", async (_name, next, expected) => {
    await startUnknown(storedByA);
    h.queue.addDownloads([downloadItem("b1")]);
    await settle();
    h.dialogAnswers.push("Close and resume later");
    await h.requestClose();
    expect(h.window.destroyed).toBe(true);
    const saved = h.native.savedStates().at(-1);
    await h.queue.stop();

    h = queueHarness(next);
    h.native.answers.set("get_download_state", () => saved);
    await h.queue.start();
    expect(h.queue.getSnapshot().downloads.map((item) => item.videoId)).toEqual(expected);
  });

  it.each<[string, { token: string; sessionKey: string; currentUser: { id: string } | null }, string[]]>([
    ["the account with another token", { token: "tok-2", sessionKey: "key-2", currentUser: { id: "acct-a" } }, ["a1"]],
    ["the same token, its account still not known", { token: "tok-1", sessionKey: "key-1", currentUser: null }, ["v1"]],
    [
      "the same token, its account known",
      { token: "tok-1", sessionKey: "key-1", currentUser: { id: "acct-a" } },
      ["v1", "a1"],
    ],
  ])(
    "a close chosen while the stored lists are read leaves the account's lists its own, though the profile names it before the read ends: next start by %s",
    async (_name, next, expected) => {
      h = queueHarness({ token: "tok-1", sessionKey: "key-1" });
      storeHolds(storedByA);
      const releaseRead = h.native.hold("get_download_state");
      const started = h.queue.start();
      await settle();
      h.queue.addDownloads([downloadItem("v1")]);
      await settle();
      const releasePause = h.native.hold("pause_all_downloads");
      h.dialogAnswers.push("Close and resume later");
      const closing = h.requestClose();
      await settle();
      // The profile names the token's account during the close's pause, and
      // only then does the read end.
      h.library.update({ currentUser: { id: "acct-a" } });
      await settle();
      releaseRead();
      await settle();
      releasePause();
      await Promise.all([closing, started]);
      expect(h.window.destroyed).toBe(true);
      const saved = h.native.savedStates();
      expect(saved).toMatchObject([
        {
          sessionKey: "key-1",
          items: [{ videoId: "v1", status: "pending" }],
          otherAccounts: [{ accountId: "acct-a", items: [{ videoId: "a1", status: "paused" }] }],
        },
      ]);
      expect(saved[0]).not.toHaveProperty("accountId");
      await h.queue.stop();

      h = queueHarness(next);
      h.native.answers.set("get_download_state", () => saved[0]);
      await h.queue.start();
      expect(h.queue.getSnapshot().downloads.map((item) => item.videoId)).toEqual(expected);
    },
  );

  it("at most 10 lists of tokens whose account was never learned are kept, the most recent ones", async () => {
    // The document lists the sections newest first: its own, then those it
    // kept, account A's the oldest.
    const [own, ...kept] = Array.from({ length: 12 }, (_, n) => ({
      sessionKey: `key-${n}`,
      items: [downloadItem(`k${n}`, { status: "paused" })],
      uploads: [],
    }));
    h = queueHarness({ token: "tok-b", currentUser: { id: "acct-b" } });
    storeHolds({ ...own, otherAccounts: [...kept, storedByA] });
    await h.queue.start();
    const remaining = ["k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9"];
    expect(h.queue.storedDownloadPaths()).toEqual(
      [...remaining, "a1"].map((videoId) => `/downloads/Project/${videoId}.mp4`),
    );
    h.queue.addDownloads([downloadItem("b1", { status: "paused" })]);
    await vi.advanceTimersByTimeAsync(3_000);
    expect(h.native.savedStates().at(-1)).toMatchObject({
      accountId: "acct-b",
      otherAccounts: [
        ...remaining.map((videoId, n) => ({ sessionKey: `key-${n}`, items: [{ videoId }] })),
        { accountId: "acct-a", items: [{ videoId: "a1" }] },
      ],
    });
  });

  it("kept lists that fail to be listed once their account is known stay stored", async () => {
    await startUnknown(storedByA);
    recheck.failures = 1;
    h.library.update({ currentUser: { id: "acct-a" } });
    await settle();
    h.queue.addDownloads([downloadItem("b1", { status: "paused" })]);
    await vi.advanceTimersByTimeAsync(3_000);
    const saved = h.native.savedStates().at(-1) as
      { items: { videoId: string }[]; otherAccounts?: { items: { videoId: string }[] }[] } | undefined;
    const stored = [saved, ...(saved?.otherAccounts ?? [])].flatMap(videoIds);
    expect(stored).toEqual(expect.arrayContaining(["a1", "b1"]));
  });

  it("a sign-in while a dropped listing of kept lists winds down reads the stored lists once it has ended", async () => {
    const done = downloadItem("a1", { status: "completed", progress: 100 });
    await startUnknown({ ...storedByA, items: [done] });
    // The account becomes known; the re-check of its completed download hangs.
    const release = h.native.hold("verify_download_file");
    h.library.update({ currentUser: { id: "acct-a" } });
    await settle();
    expect(h.native.callsOf("verify_download_file")).toHaveLength(1);
    await h.signOut("unauthorized");
    await signIn("tok-2", "acct-a");
    expect(h.native.callsOf("get_download_state")).toHaveLength(1);
    release();
    await settle();
    expect(h.native.callsOf("get_download_state")).toHaveLength(2);
    expect(listed()).toEqual(["a1:completed"]);
  });

  it("a stopped queue asks for the profile no more", async () => {
    await startUnknown(storedByA);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(h.fetchUser).toHaveBeenCalledTimes(1);
    await h.queue.stop();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(h.fetchUser).toHaveBeenCalledTimes(1);
  });
});
