import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ListedVideo } from "../../../src/transfers/queue/planning/listings";
import { createdVideoIsReady, processingPollMs } from "../../../src/transfers/queue/planning/processing-watch";
import { createTransferPlanner } from "../../../src/transfers/queue/planning/transfer-planner";
import type { UploadItem } from "../../../src/transfers/types";
import { on, plannerHarness, quietConsole, type Route } from "./support/planner-harness";

const listed = (fields: Partial<ListedVideo>): ListedVideo => ({ id: "v", folderId: "F", size: 1, ...fields });
const hour = (h: number) => `2026-12-16T${String(h).padStart(2, "0")}:00:00.000Z`;

describe("the video an upload created", () => {
  const upload = { folderId: "F", fileName: "Clip.MOV" };
  it.each([
    ["a ready video of its name in its folder, in any case", [listed({ filename: "clip.mov", status: "READY" })], true],
    ["the name when there is no filename", [listed({ name: "CLIP.mov", status: "done" })], true],
    ["a ready namesake in another folder", [listed({ filename: "clip.mov", folderId: "G", status: "ready" })], false],
    ["a namesake still processing", [listed({ filename: "clip.mov", status: "processing" })], false],
    [
      "an older ready namesake beside its own video still processing",
      [
        listed({ id: "old", filename: "clip.mov", status: "ready", createdAt: hour(8) }),
        listed({ id: "new", filename: "clip.mov", status: "processing", createdAt: hour(11) }),
      ],
      false,
    ],
    [
      "its own video ready beside an older namesake that failed",
      [
        listed({ id: "old", filename: "clip.mov", status: "failed", createdAt: hour(8) }),
        listed({ id: "new", filename: "clip.mov", status: "completed", createdAt: hour(11) }),
      ],
      true,
    ],
    ["nothing of its name", [listed({ filename: "other.mov", status: "ready" })], false],
  ])("%s", (_case, videos, ready) => {
    expect(createdVideoIsReady(upload, videos)).toBe(ready);
  });
});

const upload = (id: string, fields: Partial<UploadItem> = {}): UploadItem => ({
  id,
  fileName: `${id}.mov`,
  filePath: `/m/${id}.mov`,
  fileSize: 1,
  projectId: "p1",
  folderId: "F",
  totalChunks: 1,
  chunksCompleted: 1,
  progress: 100,
  status: "processing",
  ...fields,
});

describe("the processing poll", () => {
  beforeEach(() => {
    quietConsole();
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  function setUp(routes: Route[]) {
    const harness = plannerHarness({ currentFolderId: "F", routes });
    harness.queue.update({
      uploads: [upload("a"), upload("b"), upload("c", { status: "failed" }), upload("d", { projectId: "p2" })],
    });
    const stop = createTransferPlanner(harness.deps).startProcessingWatch();
    return { ...harness, stop };
  }

  const readyListing = on("GET", "/api/videos?projectId=p1&folderId=F", () => ({
    body: { data: ["a", "c", "d"].map((id) => ({ id, filename: `${id}.mov`, folderId: "F", status: "ready" })) },
  }));

  it("lists the open folder every period and marks only processing uploads of the project completed", async () => {
    const { calls, uploads, stop } = setUp([readyListing]);
    await vi.advanceTimersByTimeAsync(processingPollMs - 1);
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.map((call) => call.path)).toEqual(["/api/videos?projectId=p1&folderId=F"]);
    expect(uploads().map((item) => [item.id, item.status])).toEqual([
      ["a", "completed"],
      ["b", "processing"],
      ["c", "failed"],
      ["d", "processing"],
    ]);
    stop();
  });

  it("stops when nothing of the open project is processing, and a failed request is tried again", async () => {
    let answers = 0;
    const flaky = on("GET", /^\/api\/videos\?/, () => {
      answers++;
      return answers === 1
        ? { status: 500, body: { error: "busy" } }
        : { body: { data: [{ id: "b", filename: "b.mov", folderId: "F", status: "ready" }] } };
    });
    const { calls, uploads, queue, stop } = setUp([flaky]);
    await vi.advanceTimersByTimeAsync(processingPollMs);
    expect(uploads().filter((item) => item.status === "completed")).toEqual([]);
    queue.update({ uploads: uploads().filter((item) => item.id !== "a") });
    await vi.advanceTimersByTimeAsync(processingPollMs);
    expect(uploads().find((item) => item.id === "b")?.status).toBe("completed");
    queue.update({ uploads: uploads().filter((item) => item.status !== "completed") });
    await vi.advanceTimersByTimeAsync(processingPollMs * 3);
    expect(calls).toHaveLength(2);
    stop();
  });
});
