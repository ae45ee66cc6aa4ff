import { createStore, type ReadableStore } from "../lib/store";
import { storageKeys } from "../lib/storage-keys";

// Stored texts are taken as they are, even outside the values the controls
// offer; the screens draw unknown ones with their fallbacks.
export interface ViewOptions {
  theme: string;
  cardSize: string;
  aspectRatio: string;
  thumbnailScale: string;
  showCardInfo: boolean;
  showThumbnails: boolean;
  showStatus: boolean;
  showScribing: boolean;
  showSidebar: boolean;
}

export interface Settings extends ViewOptions {
  downloadRoot: string | null;
  askDownloadPath: boolean;
  conflictStrategy: string;
}

export interface SettingsStore extends ReadableStore<Settings> {
  // Writes all nine view options and applies the theme, when the patch changes any.
  setViewOptions: (patch: Partial<ViewOptions>) => void;
  setDownloadRoot: (path: string) => void;
}

export type SettingsStorage = Pick<Storage, "getItem" | "setItem">;
export type MatchMedia = (query: string) => { matches: boolean };

export interface SettingsDeps {
  storage: SettingsStorage;
  matchMedia: MatchMedia;
  root: Pick<Element, "classList">;
}

type TextOption = "theme" | "cardSize" | "aspectRatio" | "thumbnailScale";
type SwitchOption = Exclude<keyof ViewOptions, TextOption>;

const textOptions: readonly TextOption[] = ["theme", "cardSize", "aspectRatio", "thumbnailScale"];
const switchOptions: readonly SwitchOption[] = [
  "showCardInfo",
  "showThumbnails",
  "showStatus",
  "showScribing",
  "showSidebar",
];

export const defaultSettings: Settings = {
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

const darkSchemeQuery = "(prefers-color-scheme: dark)";

function readText(storage: SettingsStorage, key: string): string | null {
  const value = storage.getItem(key);
  return value === null || value === "" ? null : value;
}

// Only the exact text "true" turns a stored switch on.
function readSwitch(storage: SettingsStorage, key: string, fallback: boolean): boolean {
  const value = storage.getItem(key);
  return value === null ? fallback : value === "true";
}

function readSettings(storage: SettingsStorage): Settings {
  const settings = { ...defaultSettings };
  for (const option of textOptions) {
    settings[option] = readText(storage, storageKeys[option]) ?? defaultSettings[option];
  }
  for (const option of switchOptions) {
    settings[option] = readSwitch(storage, storageKeys[option], defaultSettings[option]);
  }
  settings.downloadRoot = readText(storage, storageKeys.downloadPath);
  settings.askDownloadPath = readSwitch(storage, storageKeys.askDownloadPath, defaultSettings.askDownloadPath);
  settings.conflictStrategy = readText(storage, storageKeys.conflictStrategy) ?? defaultSettings.conflictStrategy;
  return settings;
}

function writeViewOptions(storage: SettingsStorage, options: ViewOptions): void {
  for (const option of textOptions) storage.setItem(storageKeys[option], options[option]);
  for (const option of switchOptions) storage.setItem(storageKeys[option], String(options[option]));
}

// "system" asks the media query now; a later change of the system preference
// waits for the next change of a view option.
function applyTheme({ matchMedia, root }: SettingsDeps, theme: string): void {
  const dark = theme === "dark" || (theme === "system" && matchMedia(darkSchemeQuery).matches);
  root.classList.toggle("dark", dark);
}

// Reads the storage once, here, so that no render or effect can ever write
// defaults over the stored choices (StrictMode runs effects twice).
export function createSettingsStore(deps: SettingsDeps): SettingsStore {
  const store = createStore(readSettings(deps.storage));
  applyTheme(deps, store.getSnapshot().theme);
  return {
    subscribe: store.subscribe,
    getSnapshot: store.getSnapshot,
    setViewOptions(patch) {
      const before = store.getSnapshot();
      store.update(patch);
      const after = store.getSnapshot();
      if (after === before) return;
      writeViewOptions(deps.storage, after);
      applyTheme(deps, after.theme);
    },
    setDownloadRoot(path) {
      deps.storage.setItem(storageKeys.downloadPath, path);
      store.update({ downloadRoot: path });
    },
  };
}
