import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { Project } from "../../src/api/records";
import { ProjectCard } from "../../src/ui/ProjectCard";

afterEach(cleanup);

function renderCard(project: Partial<Project>) {
  const actions = { onClick: vi.fn(), onRename: vi.fn(), onDelete: vi.fn() };
  render(<ProjectCard project={{ id: "p1", name: "Launch", workspaceId: "w1", ...project }} {...actions} />);
  return actions;
}

describe("ProjectCard", () => {
  it.each([
    { case: "no photo, one video", project: { _count: { videos: 1 } }, image: false, info: "1 item" },
    { case: "a photo, no count", project: { photoUrl: "https://img.test/p1.jpg" }, image: true, info: "0 items" },
    { case: "three videos", project: { _count: { videos: 3 } }, image: false, info: "3 items" },
  ])("$case", ({ project, image, info }) => {
    renderCard(project);
    expect(screen.queryByRole("img", { name: "Launch" }) !== null).toBe(image);
    expect(screen.getByText(info)).toBeTruthy();
  });

  it.each(["Rename", "Delete"] as const)("%s from its menu does not open the project", (entry) => {
    const actions = renderCard({});
    fireEvent.click(screen.getByRole("button", { name: "More options" }));
    fireEvent.click(screen.getByRole("menuitem", { name: entry }));
    expect(actions[`on${entry}`]).toHaveBeenCalledOnce();
    expect(actions.onClick).not.toHaveBeenCalled();
  });
});
