import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import type { Project } from "../../../src/api/records";
import { ProjectsView } from "../../../src/features/projects/ProjectsView";
import { createViewStore } from "../../../src/features/view-state";
import { defaultSettings } from "../../../src/settings/settings-store";

afterEach(cleanup);

function show(projects: Project[], options: { loading?: boolean; viewMode?: "grid" | "list" } = {}) {
  const view = createViewStore();
  view.update({ viewMode: options.viewMode ?? "list" });
  render(
    <ProjectsView
      view={view}
      settings={defaultSettings}
      onViewOptions={() => undefined}
      workspaceId="w1"
      projects={projects}
      loading={options.loading ?? false}
      failure={null}
      onRetry={() => undefined}
      onOpenProject={() => undefined}
    />,
  );
}

const follows = (later: Element, earlier: Element): boolean =>
  (earlier.compareDocumentPosition(later) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;

describe("ProjectsView", () => {
  it("lays out the toolbar's right side as search, New Project, then the spinner", () => {
    show([], { loading: true });
    const search = screen.getByPlaceholderText("Search projects…");
    const create = screen.getByRole("button", { name: "New Project" });
    const spinner = screen.getByTestId("projects-loading");
    expect(follows(create, search)).toBe(true);
    expect(follows(spinner, create)).toBe(true);
  });

  it("shows N/A in the list for a project whose date does not parse", () => {
    show([
      { id: "p1", name: "Odd", workspaceId: "w1", updatedAt: "yesterday-ish" },
      { id: "p2", name: "Dateless", workspaceId: "w1" },
    ]);
    const rows = screen.getAllByTestId("project-row");
    expect(rows.map((row) => row.textContent.includes("N/A"))).toEqual([true, true]);
    expect(screen.queryByText("Invalid Date")).toBeNull();
  });
});
