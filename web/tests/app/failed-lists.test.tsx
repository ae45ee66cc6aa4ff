import { describe, expect, it } from "vitest";
import { fireEvent, screen, within } from "@testing-library/react";
import { FetchDouble, type DoubleAnswer } from "../library/support/fetch-double";
import { envelope } from "../library/support/library-fixture";
import { renderWindow, withSignedInHost } from "./support/signed-in-window";

const refused: DoubleAnswer = { status: 401, body: { error: "Unauthorized" } };

// The platform with one project; each list route answers `refused` until
// the platform is back.
function platform() {
  let back = false;
  const api = new FetchDouble()
    .answer("GET", "/api/user/profile", envelope({ id: "u1", name: "Dana" }))
    .answer("GET", "/api/workspaces", envelope([{ id: "w1", name: "Studio" }]));
  const list = (path: string, data: unknown, extra: Record<string, unknown> = {}) =>
    api.answer("GET", path, () => (back ? envelope(data, extra) : refused));
  list("/api/projects", [{ id: "p1", name: "Launch", workspaceId: "w1" }]);
  list("/api/projects/p1/folders", [{ id: "f1", name: "Raw" }]);
  list("/api/videos/infinite", [{ id: "v1", filename: "clip.mp4", status: "ready" }], { hasMore: false });
  list("/api/videos/stats", { count: 1, totalSize: 10 });
  return {
    api,
    comeBack: () => {
      back = true;
    },
  };
}

withSignedInHost();

const tryAgain = (region: HTMLElement) => {
  fireEvent.click(within(region).getByText("Try Again"));
};

// A whole window goes through several screens; a busy machine needs time for them.
describe("lists that could not be read", { timeout: 20_000 }, () => {
  it("show the failure and read again on Try Again, still connected", async () => {
    const { api, comeBack } = platform();
    renderWindow(api);
    const projects = await screen.findByTestId("failed-list");
    expect(projects.textContent).toContain("Failed to fetch projects");
    expect(projects.textContent).toContain("Unauthorized");
    expect(screen.queryByText("No projects")).toBeNull();
    expect(screen.getByText("Connected")).toBeTruthy();

    comeBack();
    tryAgain(projects);
    fireEvent.click(await screen.findByTestId("project-card"));
    expect(await screen.findByTestId("video-card")).toBeTruthy();
    expect(screen.queryByTestId("failed-list")).toBeNull();
  });

  it("show an open project's folders and videos as failed, never as empty", async () => {
    const { api, comeBack } = platform();
    comeBack();
    renderWindow(api);
    const card = await screen.findByTestId("project-card");
    api.answer("GET", "/api/projects/p1/folders", refused).answer("GET", "/api/videos/infinite", { unreachable: true });
    fireEvent.click(card);
    const videos = await within(await screen.findByTestId("video-area")).findByTestId("failed-list");
    expect(videos.textContent).toContain("Failed to fetch videos");
    expect(videos.textContent).toContain("fetch failed");
    const folders = await within(screen.getByTestId("folder-tree")).findByTestId("failed-list");
    expect(folders.textContent).toContain("Unauthorized");
    expect(screen.queryByText("No videos here")).toBeNull();
    expect(screen.queryByTestId("selection-summary")).toBeNull();

    api
      .answer("GET", "/api/projects/p1/folders", envelope([{ id: "f1", name: "Raw" }]))
      .answer("GET", "/api/videos/infinite", envelope([{ id: "v1", filename: "clip.mp4" }], { hasMore: false }));
    tryAgain(videos);
    tryAgain(folders);
    expect(await screen.findByTestId("video-card")).toBeTruthy();
    expect(await screen.findByText("Raw")).toBeTruthy();
    expect(screen.queryByTestId("failed-list")).toBeNull();
  });
});
