import { fieldOf } from "../../../api/http-json";
import { taggedLog } from "../../../lib/log";
import { chooseChunkSize, totalChunksFor } from "../../uploads/chunk-plan";
import type { UploadItem } from "../../types";
import { textOf } from "./listings";
import { pickFromFileDialog } from "./file-dialog";
import type { PlannerDeps } from "./ports";
import { createServerFolders, folderKeyOf, subfolderKeys } from "./server-folders";

const folderLog = taggedLog("[FolderUpload]", "#8b5cf6");

interface LocalFile {
  name: string;
  path: string;
  size: number;
  relativePath?: string;
  parentPath?: string;
}

function readLocalFile(raw: unknown, path = textOf(raw, "path")): LocalFile | undefined {
  const name = textOf(raw, "name");
  const size = fieldOf(raw, "size");
  if (name === undefined || path === undefined || typeof size !== "number") return undefined;
  return { name, path, size, relativePath: textOf(raw, "relativePath"), parentPath: textOf(raw, "parentPath") };
}

const pickedPaths = (picked: string | string[] | null): string[] =>
  picked === null ? [] : Array.isArray(picked) ? picked : [picked];

export function createUploadPlanner({ session, library, queue, invoke, dialog, timers }: PlannerDeps) {
  function uploadItemOf(
    file: LocalFile,
    projectId: string,
    folderId: string | null,
    relativePath?: string,
  ): UploadItem {
    return {
      id: `${timers.now()}-${Math.random()}`,
      fileName: file.name,
      filePath: file.path,
      fileSize: file.size,
      projectId,
      folderId,
      ...(relativePath === undefined ? {} : { relativePath }),
      progress: 0,
      chunksCompleted: 0,
      totalChunks: totalChunksFor(file.size, chooseChunkSize(file.size)),
      status: "pending",
    };
  }

  async function fileInfo(path: string): Promise<LocalFile> {
    const file = readLocalFile(await invoke("get_file_info", { path }), path);
    if (!file) throw new Error("Unreadable file info");
    return file;
  }

  async function addUploadFiles(): Promise<void> {
    const { currentProject, currentFolderId } = library.getSnapshot();
    if (!currentProject) return;
    const paths = pickedPaths(await pickFromFileDialog(dialog, { multiple: true }));
    const items: UploadItem[] = [];
    for (const path of paths) {
      try {
        items.push(uploadItemOf(await fileInfo(path), currentProject.id, currentFolderId));
      } catch (failure) {
        console.error("Could not read file info for", path, failure);
      }
    }
    if (items.length > 0) queue.addUploads(items);
  }

  async function listFolder(path: string): Promise<LocalFile[]> {
    const listing = await invoke("read_dir_recursive", { path });
    const files = Array.isArray(listing) ? listing.flatMap((raw) => readLocalFile(raw) ?? []) : [];
    folderLog.log("Scanned", files.length, "files, sample:", files.slice(0, 3));
    folderLog.log(files.length, "files found");
    return files;
  }

  // The picked folder itself becomes no server folder: its files go into the
  // open folder (or the project's top level) and its subfolders are made there.
  async function queueFolder(path: string): Promise<void> {
    const { currentProject, currentFolderId } = library.getSnapshot();
    if (!currentProject) return;
    const files = await listFolder(path);
    if (files.length === 0) return;
    const keys = subfolderKeys(files.map((file) => file.parentPath));
    folderLog.log(`Subfolder paths (${keys.length}):`, keys);
    const context = { api: session.api, projectId: currentProject.id, log: folderLog };
    const folders = await createServerFolders(context, keys, currentFolderId);
    folderLog.log(`Folder map (${folders.size}):`, Object.fromEntries(folders));
    await library.fetchFolders(currentProject.id).catch(() => undefined);
    const items = files.map((file) => {
      const folderId = folders.get(folderKeyOf(file.parentPath)) ?? currentFolderId;
      return uploadItemOf(file, currentProject.id, folderId, file.relativePath ?? "");
    });
    const sample = items
      .slice(0, 2)
      .map((item) => ({ name: item.fileName, folderId: item.folderId, rel: item.relativePath }));
    folderLog.log(`${items.length} items queued, sample:`, sample);
    queue.addUploads(items);
  }

  async function addUploadFolder(): Promise<void> {
    if (!library.getSnapshot().currentProject) return;
    try {
      const picked = await dialog.open({ directory: true, multiple: false });
      if (typeof picked === "string") await queueFolder(picked);
    } catch (failure) {
      console.error("Failed to read directory:", failure);
    }
  }

  return { addUploadFiles, addUploadFolder };
}
