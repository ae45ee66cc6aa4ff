import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { Video } from "../../src/api/records";
import { VideoCard, type VideoCardProps } from "../../src/ui/VideoCard";

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const base: Video = { id: "v1", filename: "cut.mp4", size: 2048, thumbnail: "https://img.test/v1.jpg" };

function renderCard(video: Partial<Video>, props: Partial<VideoCardProps> = {}) {
  const actions = { onDownload: vi.fn(), onRename: vi.fn(), onDelete: vi.fn(), onSelect: vi.fn() };
  render(<VideoCard video={{ ...base, ...video }} {...actions} {...props} />);
  return actions;
}

const menuEntries = () => {
  fireEvent.click(screen.getByRole("button", { name: "More options" }));
  return screen.getAllByRole("menuitem").map((item) => item.textContent);
};

const layerText = (testId: string) => screen.queryByTestId(testId)?.textContent ?? null;

describe("VideoCard layers and menu by status", () => {
  it.each([
    { status: "ready", busy: null, failed: null, menu: ["Download", "Rename", "Delete"] },
    { status: "READY", busy: null, failed: null, menu: ["Download", "Rename", "Delete"] },
    { status: "processing", busy: "Processing", failed: null, menu: ["Rename", "Delete"] },
    { status: "TRANSCODING", busy: "Processing", failed: null, menu: ["Rename", "Delete"] },
    { status: "uploading", busy: "Uploading", failed: null, menu: ["Rename", "Delete"] },
    {
      status: "FAILED",
      errorMessage: "Unsupported codec",
      busy: null,
      failed: "Unsupported codec",
      menu: ["Rename", "Delete"],
    },
    { status: "failed", busy: null, failed: "Processing failed", menu: ["Rename", "Delete"] },
    { status: undefined, busy: null, failed: null, menu: ["Rename", "Delete"] },
  ])("$status", ({ status, errorMessage, busy, failed, menu }) => {
    renderCard({ status, errorMessage });
    expect(layerText("busy-layer")).toBe(busy);
    expect(layerText("failed-layer")).toBe(failed);
    expect(menuEntries()).toEqual(menu);
  });

  it("a video without status shows an empty badge label", () => {
    renderCard({ status: undefined });
    expect(screen.getByTestId("video-info").textContent).toBe("2 KB · ");
  });
});

describe("VideoCard still image", () => {
  it.each([
    {
      case: "thumbnails on, with a thumbnail",
      showThumbnails: true,
      thumbnail: base.thumbnail,
      shown: "video-thumbnail",
    },
    {
      case: "thumbnails off, with a thumbnail",
      showThumbnails: false,
      thumbnail: base.thumbnail,
      shown: "video-placeholder",
    },
    { case: "thumbnails on, none given", showThumbnails: true, thumbnail: null, shown: "video-placeholder" },
  ])("$case", ({ showThumbnails, thumbnail, shown }) => {
    renderCard({ thumbnail }, { showThumbnails });
    expect(screen.getByTestId(shown)).toBeTruthy();
    expect(screen.queryAllByTestId(/video-(thumbnail|placeholder)/)).toHaveLength(1);
  });
});

describe("VideoCard menu and selection", () => {
  // The menu leaves with a short animation.
  const menuGone = () =>
    waitFor(() => {
      expect(screen.queryByRole("menu")).toBeNull();
    });

  it("a menu choice closes the menu and calls its action with the video", async () => {
    const actions = renderCard({ status: "ready" });
    menuEntries();
    fireEvent.click(screen.getByRole("menuitem", { name: "Download" }));
    expect(actions.onDownload).toHaveBeenCalledWith(expect.objectContaining({ id: "v1" }));
    await menuGone();
  });

  it("pressing More options on an open menu closes it, as does a press elsewhere", async () => {
    renderCard({ status: "ready" });
    menuEntries();
    fireEvent.click(screen.getByRole("button", { name: "More options" }));
    await menuGone();
    menuEntries();
    fireEvent.mouseDown(document.body);
    await menuGone();
  });

  it("the selection box selects and reaches nothing else", () => {
    const outer = vi.fn();
    const actions = { onDownload: vi.fn(), onRename: vi.fn(), onDelete: vi.fn(), onSelect: vi.fn() };
    render(
      <div onClick={outer}>
        <VideoCard video={base} {...actions} />
      </div>,
    );
    fireEvent.click(screen.getByTestId("video-select"));
    expect(actions.onSelect).toHaveBeenCalledWith(base);
    expect(outer).not.toHaveBeenCalled();
  });
});

// jsdom loads no images; this one loads at once.
class LoadingImage {
  onload: (() => void) | null = null;
  set src(_url: string) {
    queueMicrotask(() => this.onload?.());
  }
}

describe("VideoCard scrub preview", () => {
  const sprite = {
    thumbnailSprite: "https://img.test/v1-sprite.jpg",
    thumbnailSpriteData: { spriteCount: 50 },
    duration: 100,
  };

  async function scrub(video: Partial<Video>, props: Partial<VideoCardProps> = {}) {
    vi.stubGlobal("Image", LoadingImage);
    renderCard(video, props);
    const frame = screen.getByTestId("video-frame");
    fireEvent.mouseEnter(frame);
    await act(async () => {
      await Promise.resolve();
    });
    fireEvent.mouseMove(frame, { clientX: 0 });
    return {
      preview: screen.queryByTestId("scrub-preview") !== null,
      line: screen.queryByTestId("scrub-line") !== null,
    };
  }

  it.each([
    { case: "a ready video with a sheet", video: { status: "ready", ...sprite }, props: {}, preview: true, line: true },
    { case: "a ready video without a sheet", video: { status: "ready" }, props: {}, preview: false, line: true },
    { case: "a processing video", video: { status: "processing", ...sprite }, props: {}, preview: false, line: false },
    { case: "a failed video", video: { status: "FAILED", ...sprite }, props: {}, preview: false, line: false },
    {
      case: "scrubbing switched off",
      video: { status: "ready", ...sprite },
      props: { showScribing: false },
      preview: false,
      line: false,
    },
  ])("$case", async ({ video, props, preview, line }) => {
    expect(await scrub(video, props)).toEqual({ preview, line });
  });

  it("hides the still while the preview shows and forgets the pointer on leaving", async () => {
    await scrub({ status: "ready", ...sprite });
    expect(screen.getByTestId("video-thumbnail").className).toContain("opacity-0");
    fireEvent.mouseLeave(screen.getByTestId("video-frame"));
    expect(screen.queryByTestId("scrub-preview")).toBeNull();
    expect(screen.queryByTestId("scrub-line")).toBeNull();
  });
});
