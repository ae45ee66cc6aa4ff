import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FolderNode } from "../../../src/api/records";
import { countRequestLimit, countRestMs } from "../../../src/features/project/downloadable-count";
import type { Fetch } from "../../../src/lib/ports";
import { apiUrl } from "../../library/support/fetch-double";
import { envelope, token } from "../../library/support/library-fixture";
import { until } from "../../library/support/until";
import { project, projectApi, projectViewOver } from "./support/project-harness";

const noKeys = { shiftKey: false, ctrlKey: false, metaKey: false };
const isListing = (url: string) => /\/api\/folders\/[^/]+\/videos$/.test(new URL(url).pathname);

// The fetch double's bodies are read through the real event loop, so only
// the clocks the count schedules with are faked.
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
});

const folders = (count: number, prefix = "f"): FolderNode[] =>
  Array.from({ length: count }, (_, index) => ({ id: `${prefix}${index}`, name: `${prefix}${index}`, children: [] }));

// Every folder holds one video that can be downloaded.
function platformOf(tree: FolderNode[]) {
  return projectApi(tree)
    .answer("GET", "/api/videos/infinite", envelope([]))
    .answer("GET", "/api/videos/stats", envelope({ count: 0, totalSize: 0 }))
    .answer("GET", "/api/videos", envelope([]));
}

function withListingRoutes(api: ReturnType<typeof platformOf>, tree: FolderNode[]) {
  const all = (nodes: FolderNode[]): FolderNode[] => nodes.flatMap((node) => [node, ...all(node.children ?? [])]);
  for (const folder of all(tree)) {
    api.answer("GET", `/api/folders/${folder.id}/videos`, envelope([{ id: `v-${folder.id}`, status: "ready" }]));
  }
  return api;
}

const listingsSent = (api: ReturnType<typeof platformOf>) =>
  api.requests.filter((request) => /^\/api\/folders\/[^/]+\/videos$/.test(request.path)).length;

async function rest(ms = countRestMs): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
}

describe("the downloadable count", () => {
  it("is counted once a dragged selection over 200 folders rests, one listing per folder", async () => {
    const tree = folders(200);
    const api = withListingRoutes(platformOf(tree), tree);
    const { store } = await projectViewOver(api.fetch, apiUrl, token, project);

    store.startFolderDrag("f0");
    for (const folder of tree.slice(1)) {
      store.extendFolderDrag(folder.id);
      await rest(10);
    }
    store.endFolderDrag();
    expect(listingsSent(api)).toBe(0);

    await rest();
    await until(store, (state) => state.downloadableCount === 200);
    expect(listingsSent(api)).toBe(200);
  });

  it(`keeps at most ${countRequestLimit} listings under way`, async () => {
    const tree: FolderNode[] = [{ id: "big", name: "Big", children: folders(30, "c") }];
    const api = withListingRoutes(platformOf(tree), tree);
    let underWay = 0;
    let most = 0;
    const counting: Fetch = async (input, init) => {
      if (!isListing(input)) return api.fetch(input, init);
      most = Math.max(most, ++underWay);
      try {
        // Each listing takes a while, so that many would overlap.
        await new Promise((resolve) => setImmediate(resolve));
        return await api.fetch(input, init);
      } finally {
        underWay--;
      }
    };
    const { store } = await projectViewOver(counting, apiUrl, token, project);

    store.handleFolderClick("big", noKeys);
    await rest();
    await until(store, (state) => state.downloadableCount === 31);
    expect(most).toBeGreaterThan(1);
    expect(most).toBeLessThanOrEqual(countRequestLimit);
  });

  it("ends the listings of a count the selection has left behind", async () => {
    const tree = folders(2);
    const api = withListingRoutes(platformOf(tree), tree);
    const signals: (AbortSignal | null | undefined)[] = [];
    const watching: Fetch = (input, init) => {
      if (isListing(input)) signals.push(init?.signal);
      return api.fetch(input, init);
    };
    const { store } = await projectViewOver(watching, apiUrl, token, project);
    const stale = api.hold("GET", "/api/folders/f0/videos");

    store.handleFolderClick("f0", noKeys);
    await rest();
    await stale.arrived;
    store.handleFolderClick("f1", noKeys);
    expect(signals[0]?.aborted).toBe(true);

    await rest();
    await until(store, (state) => state.downloadableCount === 1);
    stale.release();
    await api.answered();
    expect(store.getSnapshot().downloadableCount).toBe(1);
    expect(console.error).not.toHaveBeenCalled();
  });
});
