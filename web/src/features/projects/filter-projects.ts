import type { Project } from "../../api/records";

const updatedAtMs = (project: Project): number => {
  const time = project.updatedAt ? Date.parse(project.updatedAt) : 0;
  return Number.isNaN(time) ? 0 : time;
};

// Search, status filter and order of the projects screen; a project without
// a date counts as the epoch.
export function filterProjects(
  projects: readonly Project[],
  search: string,
  status: string,
  sortOrder: string,
): Project[] {
  const needle = search.toLowerCase();
  const kept = projects.filter((project) => {
    if (!project.name.toLowerCase().includes(needle)) return false;
    if (status === "active") return project.archived !== true;
    if (status === "archived") return project.archived === true;
    return true;
  });
  if (sortOrder === "name") return kept.sort((a, b) => a.name.localeCompare(b.name));
  if (sortOrder === "oldest") return kept.sort((a, b) => updatedAtMs(a) - updatedAtMs(b));
  return kept.sort((a, b) => updatedAtMs(b) - updatedAtMs(a));
}

export const projectColumnWidth = (cardSize: string): number => (cardSize === "S" ? 180 : cardSize === "M" ? 240 : 320);
