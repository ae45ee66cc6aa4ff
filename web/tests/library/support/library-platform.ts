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
    addWorkspace: (fields: { id?: string; name: string }) => Named;
    addProject: (fields: { id?: string; name: string; workspaceId: string }) => Named & { workspaceId: string };
    addFolder: (fields: { id?: string; name: string; projectId: string; parentId?: string | null }) => Named;
  };
  store: {
    addVideo: (fields: Record<string, unknown>) => { id: string; filename: string };
    videos: Map<string, unknown>;
  };
  resetData: () => Promise<void>;
  stop: () => Promise<void>;
}

const platformPath = "../../../../testing/platform/lib/platform.mjs";

export async function startLibraryPlatform(): Promise<LibraryPlatform> {
  const { Platform } = (await import(/* @vite-ignore */ new URL(platformPath, import.meta.url).href)) as {
    Platform: new () => { start: (port: number) => Promise<LibraryPlatform> };
  };
  return new Platform().start(0);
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
