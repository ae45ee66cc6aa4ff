// The local test platform, run in-process with its library at hand, so that
// a test lays out workspaces, projects, folders and videos directly.
interface Named {
  id: string;
  name: string;
}

export interface LibraryPlatform {
  baseUrl: string;
  token: string;
  library: {
    clear: () => void;
    addWorkspace: (fields: { id?: string; name: string }) => Named;
    addProject: (fields: { id?: string; name: string; workspaceId: string }) => Named & { workspaceId: string };
    addFolder: (fields: { id?: string; name: string; projectId: string; parentId?: string | null }) => Named;
  };
  store: {
    addVideo: (fields: Record<string, unknown>) => { id: string; filename: string };
    videos: Map<string, unknown>;
  };
  log: { since: (seq?: number) => { method: string; path: string; route: string; auth?: string }[] };
  faults: { add: (spec: Record<string, unknown>) => { error?: string } };
  stop: () => Promise<void>;
}

const platformPath = "../../../../testing/platform/lib/platform.mjs";

export async function startLibraryPlatform(): Promise<LibraryPlatform> {
  const { Platform } = (await import(/* @vite-ignore */ new URL(platformPath, import.meta.url).href)) as {
    Platform: new () => { start: (port: number) => Promise<LibraryPlatform> };
  };
  return new Platform().start(0);
}

// No faults, an empty request log and the platform's start library.
export async function resetPlatform(platform: LibraryPlatform) {
  await fetch(`${platform.baseUrl}/__control/reset`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ data: true }),
  });
}

// Videos newest first in the order given, a second apart.
export function addVideos(platform: LibraryPlatform, count: number, fields: Record<string, unknown>, prefix = "vid") {
  const newest = Date.parse("2026-01-01T00:00:00Z");
  return Array.from({ length: count }, (_, index) =>
    platform.store.addVideo({
      id: `${prefix}-${String(index).padStart(3, "0")}`,
      filename: `${prefix}-${index}.mp4`,
      size: 1000 + index,
      patternSeed: 1,
      createdAt: new Date(newest - index * 1000).toISOString(),
      ...fields,
    }),
  );
}

// Two workspaces; "Spring" (ws-1) with Raw/Day 1, 101 videos at its root and
// two in Day 1; "Harbour" (ws-2) empty.
export async function seedLibrary(platform: LibraryPlatform) {
  await resetPlatform(platform);
  const { library } = platform;
  // The platform starts an unseeded library with a workspace of its own.
  library.clear();
  library.addWorkspace({ id: "ws-1", name: "Northwind" });
  library.addWorkspace({ id: "ws-2", name: "Contoso" });
  const spring = library.addProject({ id: "prj-a", name: "Spring", workspaceId: "ws-1" });
  const harbour = library.addProject({ id: "prj-b", name: "Harbour", workspaceId: "ws-2" });
  library.addFolder({ id: "fld-raw", name: "Raw", projectId: "prj-a" });
  library.addFolder({ id: "fld-day1", name: "Day 1", projectId: "prj-a", parentId: "fld-raw" });
  addVideos(platform, 101, { projectId: "prj-a" }, "root");
  addVideos(platform, 2, { projectId: "prj-a", folderId: "fld-day1" }, "day1");
  return { spring: { ...spring }, harbour: { ...harbour } };
}
