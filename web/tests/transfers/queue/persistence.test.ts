// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DownloadItem } from "../../../src/transfers/types";
import { downloadItem, queueHarness, settle, uploadItem, type Harness } from "./support/queue-harness";

type Fields = Partial<DownloadItem>;

let h: Harness;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(async () => {
  // A save that never answers is waited for at most 5 s.
  const stopping = h.queue.stop();
  await vi.advanceTimersByTimeAsync(5_000);
  await stopping;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function restoreFrom(stored: unknown, options: { token?: string } = {}) {
  h = queueHarness(options);
  h.native.answers.set("get_download_state", () => stored);
  await h.queue.start();
}

const completed = (overrides: Fields = {}) =>
  downloadItem("v1", { status: "completed", progress: 100, sizeBytes: "2097152", ...overrides });

describe("restoring the saved lists", () => {
  it("saves nothing after an empty answer until the lists change", async () => {
    await restoreFrom({});
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.native.savedStates()).toEqual([]);
    h.queue.addDownloads([downloadItem("v1")]);
    await vi.advanceTimersByTimeAsync(3_000);
    expect(h.native.savedStates()).toHaveLength(1);
  });

  it("starts a download stored as running with a restart time at once", async () => {
    await restoreFrom({ items: [downloadItem("v1", { status: "downloading", retryAt: Date.now() + 60_000 })] });
    await settle();
    expect(h.services.liveDownloads().map((run) => run.key)).toEqual(["v1"]);
  });

  it.each<[string, Fields | undefined, number | undefined, Fields]>([
    ["deleted", undefined, undefined, { status: "pending", progress: 0, error: "File not found on disk" }],
    ["empty", undefined, 0, { status: "pending", progress: 0, error: "File missing or empty" }],
    [
      "half there",
      undefined,
      1048576,
      { status: "pending", progress: 50, downloadedBytes: 1048576, error: "Incomplete: 1 MB of 2 MB" },
    ],
    ["of unknown size, signed out", { sizeBytes: "0" }, 5, { status: "completed" }],
  ])("re-checks a completed download whose file is %s", async (_name, fields, size, expected) => {
    h = queueHarness({ token: "" });
    h.native.answers.set("get_download_state", () => ({ items: [completed(fields)] }));
    h.native.answers.set("get_file_info", () => {
      if (size === undefined) throw "No such file or directory (os error 2)";
      return { size };
    });
    await h.queue.start();
    expect(h.download("v1")).toMatchObject({ ...expected, speed: 0, eta: 0, lastUpdated: 0 });
    expect(h.getStreamUrl).not.toHaveBeenCalled();
  });

  it.each([
    ["missing", "downloading"],
    ["incomplete", "downloading"],
    ["oversized", "completed"],
    ["empty", "completed"],
  ])(
    "asks the platform about a complete-looking file when signed in: %s, and the item is %s",
    async (verdict, status) => {
      h = queueHarness();
      h.native.answers.set("get_download_state", () => ({ items: [completed()] }));
      h.native.answers.set("get_file_info", () => ({ size: 2097152 }));
      h.native.answers.set("verify_download_file", () => ({ status: verdict, message: `verdict ${verdict}` }));
      await h.queue.start();
      await settle();
      expect(h.native.callsOf("verify_download_file")).toEqual([
        { localPath: "/downloads/Project/v1.mp4", streamUrl: "https://storage.test/v1" },
      ]);
      // A file the platform calls short is pending again, and the scheduler starts it.
      expect(h.download("v1").status).toBe(status);
      if (status === "downloading") expect(h.download("v1").error).toBe(`verdict ${verdict}`);
    },
  );

  it.each([
    ["with its server upload", { uploadId: "up-1" }, "pending"],
    ["without one", {}, "paused"],
  ])("loads an upload paused without a resume flag %s as %s", async (_name, fields, status) => {
    h = queueHarness({ token: "" });
    h.native.answers.set("get_download_state", () => ({
      uploads: [uploadItem("u1", { status: "paused", ...fields })],
    }));
    await h.queue.start();
    expect(h.upload("u1").status).toBe(status);
  });

  it("skips a stored item it cannot read and keeps the others", async () => {
    h = queueHarness({ token: "" });
    h.native.answers.set("get_download_state", () => ({
      items: ["garbage", { videoId: 7 }, downloadItem("v1", { status: "paused" })],
      uploads: [null, uploadItem("u1", { status: "failed" })],
    }));
    await h.queue.start();
    expect(h.queue.getSnapshot().downloads.map((item) => item.videoId)).toEqual(["v1"]);
    expect(h.queue.getSnapshot().uploads.map((item) => item.id)).toEqual(["u1"]);
  });

  it("never overwrites the saved lists after a failed load, until the user changes something", async () => {
    h = queueHarness();
    h.native.answers.set("get_download_state", () => {
      throw "Permission denied (os error 13)";
    });
    await h.queue.start();
    h.queue.patchDownload("v1", { progress: 1 });
    await vi.advanceTimersByTimeAsync(10_000);
    await h.requestClose();
    expect(h.native.savedStates()).toEqual([]);
    h.queue.addUploads([uploadItem("u1", { status: "paused" })]);
    await vi.advanceTimersByTimeAsync(3_000);
    expect(h.native.savedStates()).toHaveLength(1);
  });

  it.each<[string, () => unknown]>([
    ["answers nothing to list", () => ({})],
    [
      "cannot be read",
      () => {
        throw "Permission denied (os error 13)";
      },
    ],
  ])(
    "saves a change made while a stored document that %s is being read, once the read has ended",
    async (_name, answer) => {
      h = queueHarness({ token: "" });
      h.native.answers.set("get_download_state", answer);
      const release = h.native.hold("get_download_state");
      const started = h.queue.start();
      await settle();
      h.queue.addDownloads([downloadItem("new", { status: "paused" })]);
      await vi.advanceTimersByTimeAsync(10_000);
      expect(h.native.savedStates()).toEqual([]);
      release();
      await started;
      await vi.advanceTimersByTimeAsync(3_000);
      expect(h.native.savedStates().map((state) => state.items.map((item) => item.videoId))).toEqual([["new"]]);
    },
  );

  it("lists many stored sections in one pass over their items", async () => {
    // Sections of no one in particular are listed for anyone: 2,000 of them.
    const sections = Array.from({ length: 2_000 }, (_, i) => ({
      items: [downloadItem(`v${i}`, { status: "paused" })],
      uploads: [],
    }));
    // The work counted: items put into sets while the restore runs, which
    // grows with the square of the sections if each one is merged by copying
    // and indexing all that came before.
    const adds = vi.spyOn(Set.prototype, "add");
    await restoreFrom({ ...sections[0], otherAccounts: sections.slice(1) }, { token: "" });
    const added = adds.mock.calls.length;
    adds.mockRestore();
    expect(h.queue.getSnapshot().downloads).toHaveLength(2_000);
    expect(added).toBeLessThan(10 * 2_000);
  });

  it("keeps items that were added while the restore ran", async () => {
    h = queueHarness({ token: "" });
    let answer: (value: unknown) => void = () => undefined;
    h.native.answers.set("get_download_state", () => new Promise((resolve) => (answer = resolve)));
    const started = h.queue.start();
    await settle();
    h.queue.addDownloads([downloadItem("new")]);
    answer({ items: [downloadItem("old", { status: "paused" })] });
    await started;
    expect(h.queue.getSnapshot().downloads.map((item) => item.videoId)).toEqual(["old", "new"]);
  });
});

// Stored: a completed download, whose re-check is held at its verification,
// and a paused one.
async function restoreHeldAtVerification() {
  h = queueHarness();
  h.native.answers.set("get_download_state", () => ({
    items: [completed({ videoId: "done" }), downloadItem("later", { status: "paused" })],
  }));
  h.native.answers.set("get_file_info", () => ({ size: 2097152 }));
  const release = h.native.hold("verify_download_file");
  const started = h.queue.start();
  await settle();
  return { release, started };
}

describe("a close while the restore runs", () => {
  it("saves the stored items that are not back yet together with what the user added", async () => {
    const { release, started } = await restoreHeldAtVerification();
    h.queue.addDownloads([downloadItem("new")]);
    await settle();
    h.dialogAnswers.push("Close and resume later");
    await h.requestClose();
    expect(h.window.destroyed).toBe(true);
    const saved = h.native.savedStates().at(-1);
    expect(saved?.items.map((item) => `${item.videoId}:${item.status}`)).toEqual([
      "done:completed",
      "later:paused",
      "new:pending",
    ]);
    release();
    await started;
  });

  it("tells the planners which targets the stored downloads hold until they are listed", async () => {
    const { release, started } = await restoreHeldAtVerification();
    expect(h.queue.storedDownloadPaths()).toEqual(["/downloads/Project/v1.mp4", "/downloads/Project/later.mp4"]);
    release();
    await started;
    expect(h.queue.storedDownloadPaths()).toEqual([]);
  });

  it("ends although a link lookup never answers: the item stays as stored", async () => {
    h = queueHarness();
    h.native.answers.set("get_download_state", () => ({ items: [completed()] }));
    h.native.answers.set("get_file_info", () => ({ size: 2097152 }));
    h.getStreamUrl.mockImplementation(() => new Promise<string | null>(() => undefined));
    const started = h.queue.start();
    await vi.advanceTimersByTimeAsync(15_000);
    await started;
    expect(h.download("v1").status).toBe("completed");
    h.queue.addDownloads([downloadItem("new", { status: "paused" })]);
    await vi.advanceTimersByTimeAsync(3_000);
    expect(
      h.native
        .savedStates()
        .at(-1)
        ?.items.map((item) => item.videoId),
    ).toEqual(["v1", "new"]);
  });
});

describe("saving", () => {
  beforeEach(async () => {
    h = queueHarness({ token: "" });
    await h.queue.start();
  });

  it("saves two changes 1 s apart once, 3 s after the first, with the second's lists", async () => {
    h.queue.addDownloads([downloadItem("v1")]);
    await vi.advanceTimersByTimeAsync(1_000);
    h.queue.addUploads([uploadItem("u1")]);
    await vi.advanceTimersByTimeAsync(1_999);
    expect(h.native.savedStates()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    const saved = h.native.savedStates();
    expect(saved).toHaveLength(1);
    expect(saved[0]).toMatchObject({ version: 2, items: [{ videoId: "v1" }], uploads: [{ id: "u1" }] });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.native.savedStates()).toHaveLength(1);
  });
});

describe("the close guard", () => {
  const running = async () => {
    h = queueHarness();
    await h.queue.start();
    h.queue.addDownloads([downloadItem("v1"), downloadItem("c1", { status: "completed" })]);
    h.queue.addUploads([uploadItem("u1")]);
    await settle();
  };

  it("lets the window close without asking when nothing is active, after writing the waiting save", async () => {
    h = queueHarness({ token: "" });
    await h.queue.start();
    h.queue.addDownloads([downloadItem("c1", { status: "completed" }), downloadItem("f1", { status: "failed" })]);
    h.queue.addUploads([uploadItem("p1", { status: "paused" })]);
    expect(await h.requestClose()).toBe(true);
    expect(h.dialogCalls).toEqual([]);
    expect(h.native.savedStates()).toHaveLength(1);
  });

  it("lets the window go only once a save already being written has ended", async () => {
    h = queueHarness({ token: "" });
    await h.queue.start();
    h.queue.addDownloads([downloadItem("p1", { status: "paused" })]);
    const release = h.native.hold("save_download_state");
    await vi.advanceTimersByTimeAsync(3_000);
    expect(h.native.savedStates()).toHaveLength(1);
    let closed = false;
    const closing = h.requestClose().then(() => (closed = true));
    await settle();
    expect(closed).toBe(false);
    release();
    await closing;
    expect(h.window.destroyed).toBe(true);
  });

  it("keeps everything running on Keep running, and asks again next time", async () => {
    await running();
    expect(h.native.savedStates()).toEqual([]);
    expect(await h.requestClose()).toBe(false);
    // The save that waited for its timer is written at the close request.
    expect(h.native.savedStates()).toHaveLength(1);
    expect(await h.requestClose()).toBe(false);
    expect(h.dialogCalls).toHaveLength(2);
    expect(h.dialogCalls[0]).toEqual({
      text:
        "Uploads and downloads are still active. Closing will pause network work and they will continue " +
        "automatically the next time you open Pellux.",
      options: {
        title: "Close Pellux?",
        kind: "warning",
        okLabel: "Close and resume later",
        cancelLabel: "Keep running",
      },
    });
    expect(h.native.commands()).not.toContain("pause_all_downloads");
    expect(h.services.download("v1").cancelled).toBe(false);
    expect(h.window.destroyed).toBe(false);
  });

  it("saves the lists as they are when the user chose, not as they were when the dialog opened", async () => {
    await running();
    let choose: (label: string) => void = () => undefined;
    h.dialogAnswers.push(new Promise((resolve) => (choose = resolve)));
    const closed = h.requestClose();
    await settle();
    // All chunks are in while the dialog is open: the server now processes the video.
    h.services.upload("u1").report({ status: "processing", progress: 100, uploadId: "up-1" });
    await h.services.upload("u1").end();
    choose("Close and resume later");
    await closed;
    expect(h.native.savedStates().at(-1)?.uploads).toMatchObject([{ id: "u1", status: "processing" }]);
  });

  it("on Close and resume later pauses both sides, saves the lists as they were and closes", async () => {
    await running();
    h.dialogAnswers.push("Close and resume later");
    expect(await h.requestClose()).toBe(false);
    expect(h.window).toEqual({ closeCalls: 1, destroyed: true });
    expect(h.services.download("v1").cancelled).toBe(true);
    expect(h.services.upload("u1").paused).toBe(true);
    const commands = h.native.commands();
    expect(commands).toEqual(expect.arrayContaining(["pause_all_uploads", "pause_all_downloads"]));
    expect(h.native.callsOf("pause_upload")).toEqual([{ transferId: "u1" }]);
    // The save of the running state is the last word: the waiting timer is gone.
    await h.services.download("v1").end();
    await vi.advanceTimersByTimeAsync(10_000);
    const saved = h.native.savedStates();
    expect(saved).toHaveLength(1);
    expect(saved[0]?.items.map((item) => item.status)).toEqual(["pending", "completed"]);
    expect(saved[0]?.uploads[0]).toMatchObject({ status: "pending", autoResume: true });
    expect(commands.lastIndexOf("save_download_state")).toBeGreaterThan(commands.lastIndexOf("pause_all_downloads"));
  });
});

describe("after Close and resume later", () => {
  it("nothing starts again: not during the pause, not after the close was asked for", async () => {
    h = queueHarness();
    await h.queue.start();
    h.queue.addDownloads(["v1", "v2", "v3", "v4"].map((videoId) => downloadItem(videoId)));
    await settle();
    expect(h.services.liveDownloads().map((run) => run.key)).toEqual(["v1", "v2", "v3"]);
    const release = h.native.hold("pause_all_downloads");
    h.dialogAnswers.push("Close and resume later");
    const closing = h.requestClose();
    await settle();
    // A run ends during the pause and frees its slot.
    await h.services.download("v1").end();
    release();
    await closing;
    expect(h.window.destroyed).toBe(true);
    // The runs wind down, the network comes back, the user presses a button:
    // the window is going, and nothing is started behind the saved lists.
    for (const run of h.services.liveDownloads()) await run.end();
    h.goOnline();
    h.queue.addUploads([uploadItem("u1")]);
    h.queue.handleUploadAllPending();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(h.services.downloads.map((run) => run.key)).toEqual(["v1", "v2", "v3"]);
    expect(h.services.uploads).toEqual([]);
    expect(
      h.native
        .savedStates()
        .at(-1)
        ?.items.map((item) => item.status),
    ).toEqual(["pending", "pending", "pending", "pending"]);
  });
});

// Runs `step`, which must not have ended 4.9 s in and must have 10 s in.
async function expectEndedWithinTheLimit(step: () => Promise<unknown>) {
  let ended = false;
  void step().then(() => (ended = true));
  await vi.advanceTimersByTimeAsync(4_900);
  expect(ended).toBe(false);
  await vi.advanceTimersByTimeAsync(5_100);
  expect(ended).toBe(true);
}

const closeAndResumeLater = (harness: Harness) => {
  harness.dialogAnswers.push("Close and resume later");
  return harness.requestClose();
};

describe("a save that never answers", () => {
  // A write under way that hangs (a stuck disk or native call), then the step.
  it.each<[string, (harness: Harness) => Promise<unknown>, (harness: Harness) => boolean]>([
    ["a close with nothing running", (harness) => harness.requestClose(), (harness) => harness.window.destroyed],
    [
      "Close and resume later",
      async (harness) => {
        harness.queue.addDownloads([downloadItem("v2")]);
        await settle();
        return closeAndResumeLater(harness);
      },
      (harness) => harness.window.destroyed,
    ],
    [
      "a sign-out",
      (harness) => harness.signOut("user"),
      (harness) => harness.queue.getSnapshot().downloads.length === 0,
    ],
  ])("%s waits for it at most 5 s, then goes on", async (name, step, done) => {
    h = queueHarness();
    await h.queue.start();
    h.queue.addDownloads([downloadItem("p1", { status: "paused" })]);
    h.native.answers.set("save_download_state", () => new Promise(() => undefined));
    await vi.advanceTimersByTimeAsync(3_000);
    expect(h.native.savedStates()).toHaveLength(1);
    await expectEndedWithinTheLimit(() => step(h));
    expect(done(h)).toBe(true);
    expect(console.warn).toHaveBeenCalledTimes(name === "a sign-out" ? 0 : 1);
  });

  it("after a sign-out that waited for it, the schedulers start runs again", async () => {
    h = queueHarness();
    await h.queue.start();
    h.queue.addDownloads([downloadItem("p1", { status: "paused" })]);
    h.native.answers.set("save_download_state", () => new Promise(() => undefined));
    await vi.advanceTimersByTimeAsync(3_000);
    const signingOut = h.signOut("user");
    await vi.advanceTimersByTimeAsync(5_000);
    await signingOut;
    h.session.update({ sessionToken: "tok-2" });
    h.queue.addDownloads([downloadItem("v1")]);
    await settle();
    expect(h.services.liveDownloads().map((run) => run.key)).toEqual(["v1"]);
  });
});

describe("a save under way that returns late", () => {
  // A write hangs at 3 s and the save of a later change waits behind it, then the step.
  it.each<[string, (harness: Harness) => Promise<unknown>, string[]]>([
    ["Clear All", (harness) => harness.queue.handleClearAllDownloads(), []],
    [
      "Close and resume later",
      async (harness) => {
        harness.queue.addDownloads([downloadItem("v1")]);
        await settle();
        return closeAndResumeLater(harness);
      },
      ["p1", "p2", "v1"],
    ],
  ])("and then %s: what the step saves is written last", async (_name, step, expected) => {
    h = queueHarness({ token: "" });
    await h.queue.start();
    let stored: { items: DownloadItem[] } | undefined;
    h.native.answers.set("save_download_state", (args) => {
      stored = args.state as typeof stored;
      return null;
    });
    h.queue.addDownloads([downloadItem("p1", { status: "paused" })]);
    const release = h.native.hold("save_download_state");
    await vi.advanceTimersByTimeAsync(3_000);
    h.queue.addDownloads([downloadItem("p2", { status: "paused" })]);
    await vi.advanceTimersByTimeAsync(3_000);
    const stepping = step(h);
    await settle();
    release();
    await stepping;
    await settle();
    expect(stored?.items.map((item) => item.videoId)).toEqual(expected);
  });
});

describe("a sign-out while the restore runs", () => {
  it("drops that restore: what it was re-checking is not listed after the lists were emptied", async () => {
    const { release, started } = await restoreHeldAtVerification();
    await h.signOut("user");
    release();
    await started;
    await settle();
    expect(h.queue.getSnapshot().downloads).toEqual([]);
    await vi.advanceTimersByTimeAsync(3_000);
    expect(h.native.savedStates().at(-1)).toMatchObject({ items: [], uploads: [] });
  });

  it("and a sign-in again read the stored lists anew once that restore has ended, never two at once", async () => {
    h = queueHarness();
    h.native.answers.set("get_download_state", () => ({ items: [downloadItem("v1", { status: "paused" })] }));
    const release = h.native.hold("get_download_state");
    const started = h.queue.start();
    await settle();
    await h.signOut("unauthorized");
    h.session.update({ sessionToken: "tok-2" });
    h.library.update({ currentUser: null });
    await settle();
    expect(h.native.callsOf("get_download_state")).toHaveLength(1);
    release();
    await started;
    await settle();
    expect(h.native.callsOf("get_download_state")).toHaveLength(2);
    expect(h.queue.getSnapshot().downloads.map((item) => item.videoId)).toEqual(["v1"]);
  });

  it.each([
    ["answered before it", true],
    ["still held then", false],
  ])(
    "by the user during its read writes nothing over the stored lists, and the next sign-in reads them (the dropped read %s)",
    async (_name, releasedFirst) => {
      h = queueHarness({ token: "tok-a", currentUser: { id: "acct-a" } });
      h.native.answers.set("get_download_state", () => ({
        accountId: "acct-a",
        items: [downloadItem("a1", { status: "paused" })],
        uploads: [],
        otherAccounts: [{ accountId: "acct-b", items: [downloadItem("b1", { status: "paused" })], uploads: [] }],
      }));
      const release = h.native.hold("get_download_state");
      const started = h.queue.start();
      await settle();
      await h.signOut("user");
      h.library.update({ currentUser: null });
      await vi.advanceTimersByTimeAsync(10_000);
      expect(h.native.savedStates()).toEqual([]);
      if (releasedFirst) release();
      h.session.update({ sessionToken: "tok-a2" });
      h.library.update({ currentUser: { id: "acct-a" } });
      await settle();
      release();
      await started;
      await settle();
      expect(h.native.callsOf("get_download_state")).toHaveLength(2);
      expect(h.queue.getSnapshot().downloads.map((item) => item.videoId)).toEqual(["a1"]);
      h.queue.addDownloads([downloadItem("a2", { status: "paused" })]);
      await vi.advanceTimersByTimeAsync(3_000);
      expect(h.native.savedStates()).toMatchObject([
        {
          accountId: "acct-a",
          items: [{ videoId: "a1" }, { videoId: "a2" }],
          otherAccounts: [{ accountId: "acct-b", items: [{ videoId: "b1" }] }],
        },
      ]);
    },
  );

  it("and a close before the read was made again writes nothing over the stored lists", async () => {
    h = queueHarness();
    h.native.answers.set("get_download_state", () => ({
      accountId: "acct-b",
      items: [downloadItem("b1")],
      uploads: [],
    }));
    const release = h.native.hold("get_download_state");
    void h.queue.start();
    await settle();
    await h.signOut("user");
    h.session.update({ sessionToken: "tok-2" });
    h.queue.addDownloads([downloadItem("v1")]);
    await settle();
    await closeAndResumeLater(h);
    expect(h.window.destroyed).toBe(true);
    expect(h.native.savedStates()).toEqual([]);
    expect(console.warn).toHaveBeenCalledWith("The transfer lists could not be saved before the window closed");
    release();
  });
});

describe("a save that fails", () => {
  it.each<[string, (harness: Harness) => Promise<unknown>]>([
    ["the waiting save a close with nothing running writes", (harness) => harness.requestClose()],
    [
      "the save of Close and resume later",
      async (harness) => {
        harness.queue.addDownloads([downloadItem("v1")]);
        await settle();
        return closeAndResumeLater(harness);
      },
    ],
  ])("is not taken for saved: %s", async (_name, step) => {
    h = queueHarness();
    await h.queue.start();
    h.queue.addDownloads([downloadItem("p1", { status: "paused" })]);
    h.native.answers.set("save_download_state", () => {
      throw "No space left on device (os error 28)";
    });
    await step(h);
    expect(h.window.destroyed).toBe(true);
    expect(console.warn).toHaveBeenCalledWith("The transfer lists could not be saved before the window closed");
  });
});

describe("native pause commands that never answer", () => {
  it.each<[string, (harness: Harness) => Promise<unknown>, (harness: Harness) => boolean]>([
    [
      "Close and resume later",
      closeAndResumeLater,
      (harness) => harness.window.destroyed && harness.native.savedStates().length === 1,
    ],
    [
      "a sign-out",
      (harness) => harness.signOut("user"),
      (harness) => harness.queue.getSnapshot().downloads.length === 0,
    ],
  ])("%s waits for them at most 5 s, then goes on", async (_name, step, done) => {
    h = queueHarness();
    await h.queue.start();
    h.queue.addDownloads([downloadItem("v1")]);
    await settle();
    for (const command of ["pause_all_downloads", "pause_all_uploads"]) {
      h.native.answers.set(command, () => new Promise(() => undefined));
    }
    await expectEndedWithinTheLimit(() => step(h));
    expect(done(h)).toBe(true);
  });
});
