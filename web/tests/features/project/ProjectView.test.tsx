import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type { FolderNode, Video } from "../../../src/api/records";
import { ProjectView, type ProjectTransferActions } from "../../../src/features/project/ProjectView";
import { ProjectSelectionSummary } from "../../../src/features/project/SelectionSummary";
import { StoresContext, type AppStores } from "../../../src/features/stores-context";
import type { ObserverFactory } from "../../../src/library/list-end-observer";
import { createSettingsStore } from "../../../src/settings/settings-store";
import { apiUrl, type FetchDouble } from "../../library/support/fetch-double";
import { envelope, token } from "../../library/support/library-fixture";
import { memoryStorage } from "../../library/support/session-double";
import { until } from "../../library/support/until";
import { layOut, scrollTo } from "../../ui/support/layout";
import { project, projectApi, projectViewOver } from "./support/project-harness";

const tree: FolderNode[] = [
  {
    id: "A",
    name: "Alpha",
    videoCount: 2,
    totalSize: "2048",
    children: [{ id: "A1", name: "Alpha One", videoCount: 1 }],
  },
  { id: "B", name: "Beta", videoCount: 0, totalSize: 1024 },
  { id: "C", name: "Gamma" },
];

let api: FetchDouble;

beforeEach(() => {
  layOut();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  api = projectApi(tree)
    .answer("GET", "/api/videos/stats", envelope({ count: 2, totalSize: 300 }))
    .answer("GET", "/api/videos", envelope([]));
});
afterEach(cleanup);

function transfers(): ProjectTransferActions {
  return {
    downloadVideo: vi.fn(),
    downloadSelectedVideos: vi.fn(),
    downloadProject: vi.fn(),
    downloadFolder: vi.fn(),
    downloadSelectedFolders: vi.fn(),
    addUploadFiles: vi.fn(),
    addUploadFolder: vi.fn(),
  };
}

async function show(
  rootVideos: Video[],
  options: { hasMore?: boolean; uploads?: number; viewMode?: "grid" | "list"; preparing?: boolean } = {},
) {
  api.answer(
    "GET",
    "/api/videos/infinite",
    envelope(rootVideos, { nextCursor: options.hasMore ? "c1" : null, hasMore: options.hasMore ?? false }),
  );
  const harness = await projectViewOver(api.fetch, apiUrl, token, project);
  const settings = createSettingsStore({
    storage: memoryStorage(),
    matchMedia: () => ({ matches: false }),
    root: document.createElement("div"),
  });
  const stores = { session: {}, settings, library: harness.library, view: harness.view } as unknown as AppStores;
  harness.view.update({ viewMode: options.viewMode ?? "grid" });
  const actions = transfers();
  const observed: IntersectionObserverCallback[] = [];
  const createObserver: ObserverFactory = (callback) => {
    observed.push(callback);
    return { observe: () => undefined, disconnect: () => undefined };
  };
  const uploads = options.uploads
    ? { count: options.uploads, render: (layout: string) => <div data-testid={`uploads-${layout}`} /> }
    : undefined;
  render(
    <StoresContext.Provider value={stores}>
      <ProjectView
        store={harness.store}
        transfers={actions}
        preparingDownload={options.preparing ?? false}
        uploads={uploads}
        createObserver={createObserver}
      />
      <ProjectSelectionSummary store={harness.store} />
    </StoresContext.Provider>,
  );
  return { ...harness, actions, observed };
}

const row = (name: string) =>
  screen.getByText(name).closest<HTMLElement>("[data-testid=folder-row]") ?? screen.getByText(name);
const summary = () => screen.getByTestId("selection-summary").textContent;

describe("ProjectView folder rows", () => {
  it("a drag selects the rows passed and the click that ends it opens nothing", async () => {
    const { library, store } = await show([]);
    fireEvent.mouseDown(row("Alpha"), { button: 0 });
    fireEvent.mouseEnter(row("Beta"));
    fireEvent.mouseEnter(row("Gamma"));
    fireEvent.mouseUp(row("Gamma"));
    fireEvent.click(row("Gamma"));
    expect(store.getSnapshot().folders.selected).toEqual(["A", "B", "C"]);
    expect(screen.getByText("3 Folders")).toBeTruthy();
    expect(library.getSnapshot().currentFolderId).toBeNull();
    expect(summary()).toBe("3 files3 KB");
  });

  it("a press and release on one row is a plain click that opens it", async () => {
    const { library } = await show([]);
    fireEvent.mouseDown(row("Beta"), { button: 0 });
    fireEvent.mouseUp(row("Beta"));
    fireEvent.click(row("Beta"));
    expect(library.getSnapshot().currentFolderId).toBe("B");
  });

  it("the expander and the download button neither select nor open", async () => {
    const { library, store, actions } = await show([]);
    const expander = within(row("Alpha")).getByRole("button", { name: "Expand" });
    fireEvent.keyDown(expander, { key: "Enter" });
    fireEvent.click(expander);
    expect(screen.getByText("Alpha One")).toBeTruthy();
    fireEvent.click(within(row("Beta")).getByTitle("Download Folder"));
    expect(actions.downloadFolder).toHaveBeenCalledWith(tree[1]);
    expect(store.getSnapshot().folders.selected).toEqual([]);
    expect(library.getSnapshot().currentFolderId).toBeNull();
  });

  it("Enter on a row opens the folder and empties both selections", async () => {
    const { library, store } = await show([{ id: "v1", status: "ready" }]);
    store.toggleVideoSelection("v1");
    store.handleFolderClick("C", { shiftKey: false, ctrlKey: true, metaKey: false });
    fireEvent.keyDown(row("Beta"), { key: "Enter" });
    expect(library.getSnapshot().currentFolderId).toBe("B");
    expect(store.getSnapshot().selectedVideoIds).toEqual([]);
    expect(store.getSnapshot().folders.selected).toEqual([]);
  });

  it("a press in the video area lets the folder selection go", async () => {
    const { store } = await show([]);
    act(() => {
      store.handleFolderClick("C", { shiftKey: false, ctrlKey: true, metaKey: false });
    });
    fireEvent.mouseDown(screen.getByTestId("video-area"));
    expect(store.getSnapshot().folders.selected).toEqual([]);
  });
});

describe("ProjectView sidebar", () => {
  it.each([false, true])("while a download is planned (%s), every folder download button waits", async (preparing) => {
    await show([], { preparing });
    const buttons = [screen.getByTitle("Download All Files"), ...screen.getAllByTitle("Download Folder")];
    expect(buttons.map((button) => (button as HTMLButtonElement).disabled)).toEqual(buttons.map(() => preparing));
  });

  it("the sidebar's download takes the selected folders and lets them go once they are queued", async () => {
    const { store, actions } = await show([]);
    act(() => {
      store.handleFolderClick("B", { shiftKey: false, ctrlKey: true, metaKey: false });
    });
    fireEvent.click(screen.getByTitle("Download Selected Folders"));
    expect(actions.downloadSelectedFolders).toHaveBeenCalledWith(["B"]);
    await until(store, (state) => state.folders.selected.length === 0);
  });

  it.each([
    { pointer: 333, width: "333px" },
    { pointer: 40, width: "160px" },
    { pointer: 2000, width: "600px" },
  ])(
    "a resize to x = $pointer gives $width, and the column cursor over everything only while it runs",
    async ({ pointer, width }) => {
      // The rows and buttons have cursors of their own, as the page's style sheet gives them.
      const ownCursors = document.createElement("style");
      ownCursors.textContent = "button, [data-testid=folder-row] { cursor: pointer; }";
      document.head.appendChild(ownCursors);
      await show([]);
      const cursors = () =>
        [row("Beta"), screen.getByTitle("Download All Files")].map((el) => getComputedStyle(el).cursor);
      expect(cursors()).toEqual(["pointer", "pointer"]);
      fireEvent.mouseDown(screen.getByTestId("sidebar-resize"));
      expect(cursors()).toEqual(["col-resize", "col-resize"]);
      expect(getComputedStyle(document.body).cursor).toBe("col-resize");
      fireEvent.mouseMove(document, { clientX: pointer });
      fireEvent.mouseUp(document);
      expect(screen.getByTestId("folder-tree").style.width).toBe(width);
      expect(cursors()).toEqual(["pointer", "pointer"]);
      fireEvent.mouseMove(document, { clientX: 250 });
      expect(screen.getByTestId("folder-tree").style.width).toBe(width);
      ownCursors.remove();
    },
  );
});

describe("ProjectView videos", () => {
  it.each([
    { case: "no videos, no uploads", videos: [], uploads: 0, empty: true },
    { case: "no videos, an unfinished upload", videos: [], uploads: 1, empty: false },
    { case: "a video", videos: [{ id: "v1" }], uploads: 0, empty: false },
  ])("$case", async ({ videos, uploads, empty }) => {
    await show(videos, { uploads });
    expect(screen.queryByText("No videos here") !== null).toBe(empty);
    expect(screen.queryByTestId("uploads-grid") !== null).toBe(uploads > 0);
  });

  it("the list shows -- for a missing or zero size and the bytes otherwise", async () => {
    await show([{ id: "v1", size: 0 }, { id: "v2" }, { id: "v3", size: "1536" }], { viewMode: "list" });
    const sizes = screen.getAllByTestId("video-row").map((videoRow) => within(videoRow).getByText(/--|KB/).textContent);
    expect(sizes).toEqual(["--", "--", "1.5 KB"]);
  });

  it("the bulk bar replaces the header while videos are selected, and counts against select-all", async () => {
    const { store } = await show([
      { id: "v1", size: 100 },
      { id: "v2", size: 200 },
    ]);
    expect(screen.getByTestId("video-list-header").textContent).toBe("2 Assets");
    expect(summary()).toBe("2 items300 B");
    act(() => {
      store.toggleVideoSelection("v2");
    });
    expect(screen.getByTestId("bulk-action-bar").textContent).toContain("1 selected of 2");
    expect(summary()).toBe("1 selected200 B");
  });

  it("the list end loads the next page when it comes into view", async () => {
    const { library, observed } = await show([{ id: "v1" }], { hasMore: true });
    api.answer("GET", "/api/videos/infinite", envelope([{ id: "v2" }], { nextCursor: null, hasMore: false }));
    act(() => {
      observed.at(-1)?.([{ isIntersecting: true } as IntersectionObserverEntry], {} as IntersectionObserver);
    });
    await until(library, (state) => state.videoList.length === 2);
    expect(api.sent("GET", "/api/videos/infinite").at(-1)?.query.get("cursor")).toBe("c1");
  });
});

// Hundreds of videos take seconds to list in jsdom on a busy machine; nothing here is timed.
describe("ProjectView with many videos", { timeout: 60_000 }, () => {
  const many = (count: number, from = 0): Video[] =>
    Array.from({ length: count }, (_, i) => ({
      id: `v${from + i}`,
      filename: `clip-${from + i}.mp4`,
      status: "ready",
    }));
  const scroller = () => screen.getByTestId("video-scroller");
  const drawnRows = () => screen.queryAllByTestId("video-row");
  const rowBox = (name: string) => screen.getByLabelText<HTMLInputElement>(`Select ${name}`);
  const card = (name: string) =>
    screen.getByTitle(name).closest<HTMLElement>("[data-testid=video-card], [data-testid=video-card-sketch]") ??
    screen.getByTitle(name);

  it("the list draws the rows in view, and a selection made far up holds when scrolled back", async () => {
    const { store } = await show(many(500), { viewMode: "list" });
    expect(drawnRows().length).toBeGreaterThan(5);
    expect(drawnRows().length).toBeLessThan(60);
    fireEvent.click(rowBox("clip-1.mp4"));
    act(() => {
      scrollTo(scroller(), 48 * 480);
    });
    expect(screen.queryByText("clip-1.mp4")).toBeNull();
    fireEvent.click(rowBox("clip-490.mp4"));
    act(() => {
      scrollTo(scroller(), 0);
    });
    expect(rowBox("clip-1.mp4").checked).toBe(true);
    expect(rowBox("clip-2.mp4").checked).toBe(false);
    expect(store.getSnapshot().selectedVideoIds).toEqual(["v1", "v490"]);
  });

  it("select-all reaches the rows not drawn yet, and they come in ticked", async () => {
    api.answer("GET", "/api/videos/stats", envelope({ count: 500, totalSize: 0 }));
    await show(many(500), { viewMode: "list" });
    fireEvent.click(screen.getByRole("checkbox", { name: "Select all" }));
    expect(screen.getByTestId("bulk-action-bar").textContent).toContain("500 selected of 500");
    act(() => {
      scrollTo(scroller(), 48 * 300);
    });
    expect(drawnRows().length).toBeGreaterThan(5);
    expect(drawnRows().every((drawn) => within(drawn).getByRole<HTMLInputElement>("checkbox").checked)).toBe(true);
  });

  it("the grid draws the cards in view, sketches those a scroll brings until their turn, and a card chosen at the end keeps its mark", async () => {
    const { store } = await show(many(500));
    const drawn = screen.queryAllByTestId("video-card").length;
    expect(drawn).toBeGreaterThan(5);
    expect(drawn).toBeLessThan(100);
    expect(screen.queryAllByTestId("video-card-sketch")).toEqual([]);
    fireEvent.click(within(card("clip-0.mp4")).getByTestId("video-select"));
    act(() => {
      scrollTo(scroller(), 100_000);
    });
    expect(screen.queryByTitle("clip-0.mp4")).toBeNull();
    expect(screen.getByTitle("clip-499.mp4").closest("[data-testid=video-card-sketch]")).not.toBeNull();
    expect(screen.queryAllByTestId("video-card")).toEqual([]);
    await waitFor(() => {
      expect(screen.queryAllByTestId("video-card-sketch")).toEqual([]);
    });
    fireEvent.click(within(card("clip-499.mp4")).getByTestId("video-select"));
    act(() => {
      scrollTo(scroller(), 0);
    });
    expect(card("clip-0.mp4").dataset.selected).toBe("true");
    expect(store.getSnapshot().selectedVideoIds).toEqual(["v0", "v499"]);
  });

  it.each(["grid", "list"] as const)(
    "in the %s, the list end follows the last drawn page and the next page can be scrolled to",
    async (viewMode) => {
      const { library, observed } = await show(many(200), { hasMore: true, viewMode });
      expect(scroller().lastElementChild?.getAttribute("data-testid")).toBe("list-end");
      api.answer("GET", "/api/videos/infinite", envelope(many(200, 200), { nextCursor: null, hasMore: false }));
      act(() => {
        observed.at(-1)?.([{ isIntersecting: true } as IntersectionObserverEntry], {} as IntersectionObserver);
      });
      await until(library, (state) => state.videoList.length === 400);
      act(() => {
        scrollTo(scroller(), 100_000);
      });
      expect(screen.getByTitle("clip-399.mp4")).toBeTruthy();
      expect(screen.queryByTitle("clip-0.mp4")).toBeNull();
    },
  );
});
