import { describe, expect, it, vi } from "vitest";
import { storageKeys } from "../../src/lib/storage-keys";
import { createSettingsStore, type Settings } from "../../src/settings/settings-store";

class MemoryStorage {
  readonly values = new Map<string, string>();
  constructor(entries: Record<string, string> = {}) {
    for (const [key, value] of Object.entries(entries)) this.values.set(key, value);
  }
  getItem(key: string): string | null {
    return this.values.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.values.set(key, value);
  }
  contents(): Record<string, string> {
    return Object.fromEntries(this.values);
  }
}

// The operating system's colour preference, changeable while a store lives.
function colourScheme(prefersDark: boolean) {
  const scheme = {
    prefersDark,
    matchMedia: (query: string) => ({ matches: query === "(prefers-color-scheme: dark)" && scheme.prefersDark }),
  };
  return scheme;
}

function build(stored: Record<string, string> = {}, prefersDark = false) {
  const storage = new MemoryStorage(stored);
  const scheme = colourScheme(prefersDark);
  const root = document.createElement("html");
  const create = () => createSettingsStore({ storage, matchMedia: scheme.matchMedia, root });
  return { storage, scheme, root, create, store: create() };
}

const firstStart: Settings = {
  theme: "dark",
  cardSize: "M",
  aspectRatio: "wide",
  thumbnailScale: "fill",
  showCardInfo: true,
  showThumbnails: true,
  showStatus: true,
  showScribing: true,
  showSidebar: true,
  downloadRoot: null,
  askDownloadPath: true,
  conflictStrategy: "resume",
};

describe("reading at start", () => {
  it("starts an empty storage with the defaults", () => {
    expect(build().store.getSnapshot()).toEqual(firstStart);
  });

  it.each<[string, string, keyof Settings, Settings[keyof Settings]]>([
    [storageKeys.theme, "", "theme", "dark"],
    [storageKeys.theme, "light", "theme", "light"],
    [storageKeys.theme, "neon", "theme", "neon"],
    [storageKeys.cardSize, "XL", "cardSize", "XL"],
    [storageKeys.aspectRatio, "", "aspectRatio", "wide"],
    [storageKeys.aspectRatio, "portrait", "aspectRatio", "portrait"],
    [storageKeys.thumbnailScale, "fit", "thumbnailScale", "fit"],
    [storageKeys.showSidebar, "false", "showSidebar", false],
    [storageKeys.showStatus, "TRUE", "showStatus", false],
    [storageKeys.showCardInfo, "", "showCardInfo", false],
    [storageKeys.showThumbnails, "1", "showThumbnails", false],
    [storageKeys.showScribing, "true", "showScribing", true],
    [storageKeys.askDownloadPath, "false", "askDownloadPath", false],
    [storageKeys.askDownloadPath, "yes", "askDownloadPath", false],
    [storageKeys.conflictStrategy, "rename", "conflictStrategy", "rename"],
    [storageKeys.conflictStrategy, "", "conflictStrategy", "resume"],
    [storageKeys.conflictStrategy, "skip", "conflictStrategy", "skip"],
    [storageKeys.downloadPath, "/home/ana/Videos", "downloadRoot", "/home/ana/Videos"],
    [storageKeys.downloadPath, "", "downloadRoot", null],
  ])("reads %s stored as %j as %s %j", (key, stored, field, value) => {
    expect(build({ [key]: stored }).store.getSnapshot()).toEqual({ ...firstStart, [field]: value });
  });

  it("never writes at start, however often the store is built and read", () => {
    const stored = {
      [storageKeys.theme]: "",
      [storageKeys.showSidebar]: "false",
      [storageKeys.showStatus]: "TRUE",
      [storageKeys.cardSize]: "L",
    };
    const { storage, store, create } = build(stored);
    const setItem = vi.spyOn(storage, "setItem");
    for (let n = 0; n < 3; n++) create().getSnapshot();
    store.getSnapshot();
    expect(setItem).not.toHaveBeenCalled();
    expect(storage.contents()).toEqual(stored);
  });
});

describe("writing the view options", () => {
  it("writes all nine on any change, values read at start unchanged", () => {
    const { storage, store } = build({
      [storageKeys.theme]: "neon",
      [storageKeys.showStatus]: "TRUE",
      [storageKeys.conflictStrategy]: "rename",
    });
    store.setViewOptions({ showSidebar: false });
    expect(storage.contents()).toEqual({
      [storageKeys.theme]: "neon",
      [storageKeys.cardSize]: "M",
      [storageKeys.aspectRatio]: "wide",
      [storageKeys.thumbnailScale]: "fill",
      [storageKeys.showCardInfo]: "true",
      [storageKeys.showThumbnails]: "true",
      [storageKeys.showStatus]: "false",
      [storageKeys.showScribing]: "true",
      [storageKeys.showSidebar]: "false",
      [storageKeys.conflictStrategy]: "rename",
    });
  });

  it("writes nothing and tells nobody for a patch that changes nothing", () => {
    const { storage, store } = build();
    const listener = vi.fn();
    store.subscribe(listener);
    store.setViewOptions({ theme: "dark", showSidebar: true });
    expect(storage.contents()).toEqual({});
    expect(listener).not.toHaveBeenCalled();
  });

  it("keeps the sidebar hidden after a restart", () => {
    const { store, create } = build();
    store.setViewOptions({ showSidebar: false });
    expect(create().getSnapshot()).toEqual({ ...firstStart, showSidebar: false });
  });

  it("stores a picked download folder for the next start", () => {
    const { storage, store, create } = build();
    const listener = vi.fn();
    store.subscribe(listener);
    store.setDownloadRoot("/home/ana/Downloads");
    expect(store.getSnapshot().downloadRoot).toBe("/home/ana/Downloads");
    expect(listener).toHaveBeenCalledTimes(1);
    expect(storage.contents()).toEqual({ [storageKeys.downloadPath]: "/home/ana/Downloads" });
    expect(create().getSnapshot().downloadRoot).toBe("/home/ana/Downloads");
  });
});

describe("the theme class on the root", () => {
  it.each([
    ["light", false, false],
    ["light", true, false],
    ["dark", false, true],
    ["", false, true],
    ["system", true, true],
    ["system", false, false],
    ["neon", true, false],
  ])("stored %j with a dark system %s sets dark: %s", (theme, prefersDark, dark) => {
    const { root, create } = build({ [storageKeys.theme]: theme }, prefersDark);
    // Start from the opposite, so that both setting and removing are seen.
    root.classList.toggle("dark", !dark);
    create();
    expect(root.classList.contains("dark")).toBe(dark);
  });

  it("follows the system only when a view option changes", () => {
    const { root, scheme, store } = build({ [storageKeys.theme]: "system" }, false);
    scheme.prefersDark = true;
    expect(root.classList.contains("dark")).toBe(false);
    store.setViewOptions({ cardSize: "L" });
    expect(root.classList.contains("dark")).toBe(true);
  });

  it.each([
    ["light", false],
    ["system", false],
    ["dark", true],
  ])("switches to %s at once", (theme, dark) => {
    const { root, store } = build({ [storageKeys.theme]: theme === "dark" ? "light" : "dark" });
    store.setViewOptions({ theme });
    expect(root.classList.contains("dark")).toBe(dark);
  });
});
