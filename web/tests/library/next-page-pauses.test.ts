import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FetchDouble, type DoubleAnswer } from "./support/fetch-double";
import { envelope, libraryOver, project, videos } from "./support/library-fixture";

// The fetch double's bodies are read through the real event loop, so only
// the clocks the library schedules with are faked.
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
});

const firstPage = envelope(videos("v1"), { nextCursor: "c1", hasMore: true });

// A project whose first page comes, and whose next pages get `next`; each
// next-page request is noted with the (fake) time it was sent at.
async function pagedProject(next: (cursor: string) => DoubleAnswer) {
  const api = new FetchDouble();
  const sentAt: number[] = [];
  api.answer("GET", "/api/videos/infinite", (request) => {
    const cursor = request.query.get("cursor");
    if (cursor === null) return firstPage;
    sentAt.push(Date.now());
    return next(cursor);
  });
  const { library } = libraryOver(api);
  await library.openProject(project);
  return { api, library, sentAt };
}

// The list end in view: its observer asks about 55 times a second.
function endInView(loadMore: () => unknown): () => void {
  const timer = setInterval(() => void loadMore(), 18);
  return () => {
    clearInterval(timer);
  };
}

// Lets the fake clock run in small steps, so that bodies read on the real
// event loop arrive between them.
async function runFor(ms: number, step = 100): Promise<void> {
  for (let passed = 0; passed < ms; passed += step) {
    await vi.advanceTimersByTimeAsync(step);
    await new Promise((resolve) => setImmediate(resolve));
  }
}

const gaps = (times: number[]) => times.slice(1).map((time, index) => time - (times[index] ?? 0));

describe("a failing next page", () => {
  it.each<{ name: string; answer: DoubleAnswer }>([
    { name: "a 500", answer: { status: 500, body: { success: false, error: "Internal error" } } },
    { name: "a body that is not JSON", answer: { status: 200, text: "<html>busy</html>" } },
    { name: "no answer", answer: { unreachable: true } },
    { name: "a 200 without data", answer: { status: 200, body: { success: true } } },
  ])("after $name is asked for again only after growing pauses", async ({ answer }) => {
    const { library, sentAt } = await pagedProject(() => answer);
    const stop = endInView(library.loadMoreVideos);
    await runFor(20_000);
    stop();

    // 0, 2, 6 and 14 s: not hundreds.
    expect(sentAt).toHaveLength(4);
    expect(gaps(sentAt).map((gap) => Math.round(gap / 1000))).toEqual([2, 4, 8]);
    expect(library.getSnapshot()).toMatchObject({ hasMore: true, nextCursor: "c1", moreVideosLoading: false });
  });

  it("pauses at most a minute between tries", async () => {
    const { library, sentAt } = await pagedProject(() => ({ status: 503 }));
    const stop = endInView(library.loadMoreVideos);
    await runFor(5 * 60_000, 1000);
    stop();

    const seconds = gaps(sentAt).map((gap) => Math.round(gap / 1000));
    expect(seconds).toEqual([2, 4, 8, 16, 32, 60, 60, 60]);
  });

  it("loads the page once the platform is back, and a later failure pauses from the start again", async () => {
    let failing = true;
    const { library, sentAt } = await pagedProject((cursor) => {
      if (failing) return { status: 500 };
      return cursor === "c1"
        ? envelope(videos("v2"), { nextCursor: "c2", hasMore: true })
        : { status: 500, body: { success: false } };
    });
    const stop = endInView(library.loadMoreVideos);
    await runFor(3000);
    failing = false;
    await runFor(5000);
    expect(library.getSnapshot().videoList).toEqual(videos("v1", "v2"));
    // Failed at 0 and 2 s, loaded at 6 s, c2 failed at once and was tried after 2 s.
    await runFor(3000);
    stop();
    expect(gaps(sentAt).map((gap) => Math.round(gap / 1000))).toEqual([2, 4, 0, 2]);
  });

  it("does not hold back the next page of another project opened meanwhile", async () => {
    const { api, library, sentAt } = await pagedProject(() => ({ status: 500 }));
    await library.loadMoreVideos();
    await runFor(200);
    expect(sentAt).toHaveLength(1);

    api.answer("GET", "/api/videos/infinite", (request) =>
      request.query.has("cursor") ? envelope(videos("w2"), { nextCursor: null, hasMore: false }) : firstPage,
    );
    await library.openProject({ ...project, id: "p2" });
    await library.loadMoreVideos();
    expect(library.getSnapshot().videoList).toEqual(videos("v1", "w2"));
  });
});

describe("a next page answered with the same cursor and nothing", () => {
  it("ends the paging instead of asking for it again", async () => {
    const { library, sentAt } = await pagedProject((cursor) => envelope([], { nextCursor: cursor, hasMore: true }));
    const stop = endInView(library.loadMoreVideos);
    await runFor(5000);
    stop();

    expect(sentAt).toHaveLength(1);
    expect(library.getSnapshot()).toMatchObject({ videoList: videos("v1"), hasMore: false });
  });

  it("goes on after an empty page with a new cursor", async () => {
    const { library, sentAt } = await pagedProject((cursor) =>
      cursor === "c1" ? envelope([], { nextCursor: "c2", hasMore: true }) : envelope(videos("v3"), { hasMore: false }),
    );
    const stop = endInView(library.loadMoreVideos);
    await runFor(1000);
    stop();

    expect(sentAt).toHaveLength(2);
    expect(library.getSnapshot()).toMatchObject({ videoList: videos("v1", "v3"), hasMore: false });
  });
});
