// The native host's commands, each with the arguments it takes and what it
// answers. Every call of the page names one of these: `invoke` is typed by
// this list, so a name that is not here, or arguments of another shape, do
// not compile. A command that fails rejects with its error text instead.
//
// Optional arguments may be left out or given as undefined (left out on the
// way); `null` is sent as null, which the host takes as absent.

type NoArgs = Record<string, never>;

export interface FileInfo {
  name: string;
  size: number;
}

export interface DirEntry {
  name: string;
  parentPath: string;
  path: string;
  relativePath: string;
  size: number;
}

// A download that ended, or stopped because it was paused. A download that
// found the whole file already in place answers only its status.
export interface DownloadOutcome {
  status: "completed" | "paused";
  expectedSize?: number;
  finalSize?: number;
}

export interface DownloadVerdict {
  actualSize: number;
  expectedSize: number;
  message: string;
  status: string;
}

export interface OpenedUploadFile {
  fileSize: number;
  handleId: string;
}

export interface UploadFileCheck {
  currentMtime: number | null;
  currentSize: number;
  reason?: string;
  valid: boolean;
}

export interface ChunkReceipt {
  etag: string;
}

interface ChunkArgs {
  offset: number;
  length: number;
  uploadUrl: string;
  contentType?: string;
  transferId?: string;
}

export interface HostCommands {
  get_download_state: { args: NoArgs; answer: unknown };
  save_download_state: { args: { state: unknown }; answer: null };
  pause_download: { args: { videoId: string }; answer: boolean };
  pause_all_downloads: { args: NoArgs; answer: number };
  start_download_transfer: { args: { videoId: string }; answer: boolean };
  start_upload_transfer: { args: { transferId: string }; answer: boolean };
  // The answer is the number of chunk requests stopped.
  pause_upload: { args: { transferId: string }; answer: number };
  pause_all_uploads: { args: NoArgs; answer: number };
  download_file_resumable: {
    args: { url: string; localPath: string; videoId: string; overwrite?: boolean };
    answer: DownloadOutcome;
  };
  // True when a file was removed, false when there was none.
  delete_download_file: { args: { path: string }; answer: boolean };
  // Shows the file selected in the file manager.
  open_path: { args: { path: string }; answer: null };
  get_file_info: { args: { path: string }; answer: FileInfo };
  // Without a link, only what is on disk is checked.
  verify_download_file: { args: { localPath: string; streamUrl?: string | null }; answer: DownloadVerdict };
  // Every file below the folder, depth first.
  read_dir_recursive: { args: { path: string }; answer: DirEntry[] };
  upload_chunk_to_url: { args: ChunkArgs & { filePath: string }; answer: ChunkReceipt };
  open_upload_file: { args: { filePath: string }; answer: OpenedUploadFile };
  upload_chunk_from_handle: { args: ChunkArgs & { handleId: string }; answer: ChunkReceipt };
  // True when the handle was open.
  close_upload_file: { args: { handleId: string }; answer: boolean };
  abort_upload: { args: { uploadId: string; apiUrl: string; sessionToken: string }; answer: boolean };
  // With a handle, the check is of the file the handle holds and the path is
  // not looked at.
  validate_file_for_upload: {
    args: { filePath: string; expectedSize?: number; handleId?: string };
    answer: UploadFileCheck;
  };
  // An empty token removes the stored one.
  store_session_token: { args: { token: string }; answer: null };
  load_session_token: { args: NoArgs; answer: string | null };
}

export type CommandName = keyof HostCommands;
export type CommandArgs<C extends CommandName> = HostCommands[C]["args"];
export type CommandAnswer<C extends CommandName> = HostCommands[C]["answer"];

// Calls a command of the host: what the shell's `invoke` is, and what the
// parts of the page that are handed one receive.
export type Invoke = <C extends CommandName>(cmd: C, args: CommandArgs<C>) => Promise<CommandAnswer<C>>;

// The bridge as it is: any name, a JSON object in, a JSON value out. Test
// doubles of the host are written at this level and typed with `typedInvoke`.
export type HostCall = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

// The same function, seen through the list of commands.
export function typedInvoke(call: HostCall): Invoke {
  return call as Invoke;
}
