import { describe, expect, it } from "vitest";
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { FetchDouble } from "../library/support/fetch-double";
import { envelope } from "../library/support/library-fixture";
import { renderWindow, withSignedInHost } from "./support/signed-in-window";

type Fields = Record<string, unknown>;

interface Platform {
  workspaces: Fields[];
  projects: Fields[];
  folders: Fields[];
  videos: Fields[];
}

const wellFormed = (): Platform => ({
  workspaces: [{ id: "w1", name: "Studio" }],
  projects: [{ id: "p1", name: "Launch", workspaceId: "w1", _count: { videos: 1 }, updatedAt: "2026-01-02T00:00:00Z" }],
  folders: [{ id: "f1", name: "Raw", children: [{ id: "f2", name: "Day 1" }], videoCount: 1 }],
  videos: [{ id: "v1", filename: "clip.mp4", status: "ready", size: 10 }],
});

function platformOf({ workspaces, projects, folders, videos }: Platform): FetchDouble {
  return new FetchDouble()
    .answer("GET", "/api/user/profile", envelope({ id: "u1", name: "Dana" }))
    .answer("GET", "/api/workspaces", envelope(workspaces))
    .answer("GET", "/api/projects", envelope(projects))
    .answer("GET", "/api/projects/p1/folders", envelope(folders))
    .answer("GET", "/api/videos/infinite", envelope(videos, { nextCursor: null, hasMore: false }))
    .answer("GET", "/api/videos/stats", envelope({ count: videos.length, totalSize: 10 }))
    .answer("GET", "/api/videos", envelope(videos));
}

withSignedInHost();

// The window never goes empty and never falls to the failure screen.
function expectDrawn() {
  expect(screen.queryByTestId("render-failure")).toBeNull();
  expect(screen.getByTestId("main-screen")).toBeTruthy();
}

// Through every screen that draws the records: the projects as cards and as
// rows, the open project as rows and as cards, each folder of the tree, a
// card's scrub preview, the account menu.
async function tour() {
  await screen.findByTestId("project-card");
  expectDrawn();
  fireEvent.click(screen.getByTitle("List View"));
  fireEvent.click((await screen.findAllByTestId("project-row"))[0] as HTMLElement);
  await screen.findByTestId("project-view");
  await waitFor(() => {
    expect(screen.queryAllByTestId("video-row").length + screen.queryAllByTestId("empty-state").length).toBe(1);
  });
  expectDrawn();
  fireEvent.click(screen.getByTitle("Grid View"));
  expectDrawn();
  for (const row of within(screen.getByTestId("folder-tree")).queryAllByRole("treeitem")) fireEvent.click(row);
  await waitFor(() => {
    expect(screen.queryByTestId("video-card") ?? screen.queryByTestId("empty-state")).toBeTruthy();
  });
  expectDrawn();
  fireEvent.mouseEnter(screen.queryByTestId("video-frame") ?? screen.getByTestId("video-area"));
  fireEvent.click(screen.getByTestId("account-button"));
  await screen.findByTestId("account-menu");
  expectDrawn();
}

const withProject = (change: Fields) => (platform: Platform) => {
  platform.projects = [{ ...platform.projects[0], ...change }];
};
const withVideo = (change: Fields) => (platform: Platform) => {
  platform.videos = [{ ...platform.videos[0], ...change }];
};
const withFolder = (change: Fields) => (platform: Platform) => {
  platform.folders = [{ ...platform.folders[0], ...change }];
};
const without = (fields: Fields | undefined, key: string): Fields =>
  Object.fromEntries(Object.entries(fields ?? {}).filter(([name]) => name !== key));

// A whole window goes through several screens; a busy machine needs time for them.
describe("odd records from the platform", { timeout: 20_000 }, () => {
  it.each([
    { case: "a project name that is null", change: withProject({ name: null }) },
    { case: "a project name that is a number", change: withProject({ name: 42 }) },
    { case: "a project name that is an object", change: withProject({ name: { text: "Launch" } }) },
    {
      case: "a project without an id",
      change: (platform: Platform) => {
        platform.projects.push(without(platform.projects[0], "id"));
      },
    },
    { case: "a video count that is an object", change: withProject({ _count: { videos: { n: 1 } } }) },
    {
      case: "a video without an id",
      change: (platform: Platform) => {
        platform.videos.push(without(platform.videos[0], "id"));
      },
    },
    { case: "a video filename that is a number", change: withVideo({ filename: 7 }) },
    { case: "a video filename that is an object", change: withVideo({ filename: { name: "clip.mp4" } }) },
    { case: "a video status that is a number", change: withVideo({ status: 3 }) },
    { case: "a video status that is an object", change: withVideo({ status: { phase: "ready" } }) },
    { case: "a failure message that is an object", change: withVideo({ status: "failed", errorMessage: { a: 1 } }) },
    { case: "a folder name that is an object", change: withFolder({ name: { text: "Raw" } }) },
    { case: "folder children that are a text", change: withFolder({ children: "Day 1" }) },
    { case: "folder children that are a number", change: withFolder({ children: 5 }) },
    { case: "folder children that are an object", change: withFolder({ children: { id: "f2" } }) },
    {
      case: "a workspace name that is a number",
      change: (platform: Platform) => {
        platform.workspaces = [{ id: "w1", name: 9 }];
      },
    },
  ])("$case leaves every screen drawn", async ({ change }) => {
    const platform = wellFormed();
    change(platform);
    renderWindow(platformOf(platform));
    await tour();
  });
});
