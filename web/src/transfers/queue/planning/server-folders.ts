import { pathSegment, type ApiClient } from "../../../api/client";
import { fieldOf, payloadOf, strictJson } from "../../../api/http-json";
import type { TaggedLog } from "../../../lib/log";

// A folder's place inside the picked folder, "/"-separated without empty
// names, whatever separators the native listing used ("day1\raw" → "day1/raw").
export const folderKeyOf = (parentPath: string | undefined): string =>
  (parentPath ?? "")
    .split(/[\\/]/)
    .filter((name) => name !== "")
    .join("/");

// Each subfolder path once, in order of first appearance.
export const subfolderKeys = (parentPaths: readonly (string | undefined)[]): string[] => [
  ...new Set(parentPaths.map(folderKeyOf).filter((key) => key !== "")),
];

export type FolderMap = Map<string, string>;

interface CreateContext {
  api: ApiClient;
  projectId: string;
  log: TaggedLog;
}

// The new folder's id, or undefined after logging why there is none.
async function createFolder(
  context: CreateContext,
  name: string,
  parentId: string | null,
): Promise<string | undefined> {
  const { api, projectId, log } = context;
  log.log(`Creating folder "${name}" parentId=${parentId}`);
  try {
    const answer = await api.request("POST", `/api/projects/${pathSegment(projectId)}/folders`, {
      body: { name, parentId },
    });
    const body = strictJson(answer);
    if (!answer.ok) {
      log.error(`Create failed (${answer.status}):`, body);
      return undefined;
    }
    const id = fieldOf(payloadOf(body), "id");
    if (typeof id === "string" && id !== "") {
      log.log(`OK: "${name}" -> ${id}`);
      return id;
    }
    log.error(`No id in response for "${name}"`, body);
  } catch (failure) {
    log.error(`Failed "${name}":`, failure);
  }
  return undefined;
}

// Creates the tree one folder at a time, parents first, under `baseFolderId`
// (null: the project's top level). A folder that could not be created is not
// tried again for the paths below it: its subfolders go under the nearest
// ancestor that exists.
export async function createServerFolders(
  context: CreateContext,
  keys: readonly string[],
  baseFolderId: string | null,
): Promise<FolderMap> {
  const created: FolderMap = new Map();
  if (baseFolderId !== null) created.set("", baseFolderId);
  const failed = new Set<string>();
  for (const key of keys) {
    let parentId = baseFolderId;
    let path = "";
    for (const name of key.split("/")) {
      path = path === "" ? name : `${path}/${name}`;
      const known = created.get(path);
      if (known !== undefined) {
        parentId = known;
        continue;
      }
      if (failed.has(path)) continue;
      const id = await createFolder(context, name, parentId);
      if (id === undefined) {
        failed.add(path);
        continue;
      }
      created.set(path, id);
      parentId = id;
    }
  }
  return created;
}
