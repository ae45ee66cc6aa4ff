import { typedInvoke, type Invoke } from "../../../src/shell";

// A stand-in for the native host's transfer commands, close enough to their
// texts and pause protocol for the page drivers: files live in memory, chunk
// commands PUT through fetch to real storage URLs.
export interface MemoryFile {
  bytes: Uint8Array;
  mtimeMs: number;
}

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

// A hook may answer a command itself (return a promise) or let it run.
export type Hook = (args: Record<string, unknown>, call: number) => Promise<unknown> | undefined;

export function patternFile(size: number, seed = 7, mtimeMs = 1_700_000_000_000): MemoryFile {
  const bytes = new Uint8Array(size);
  let x = seed;
  for (let i = 0; i < size; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    bytes[i] = x >>> 24;
  }
  return { bytes, mtimeMs };
}

export class FakeNative {
  files = new Map<string, MemoryFile>();
  calls: Call[] = [];
  hooks = new Map<string, Hook>();
  pausedUploads = new Set<string>();
  private handles = new Map<string, string>();
  // The file each handle opened, as the host's handle keeps it wherever its
  // path goes; chunks are still read by path.
  private handleFiles = new Map<string, MemoryFile>();
  private inFlight = new Map<string, Set<AbortController>>();
  private nextHandle = 1;

  readonly invoke: Invoke = typedInvoke((cmd, args = {}) => {
    this.calls.push({ cmd, args });
    const hook = this.hooks.get(cmd);
    const hooked = hook?.(args, this.count(cmd));
    return hooked ?? this.run(cmd, args);
  });

  count(cmd: string): number {
    return this.calls.filter((call) => call.cmd === cmd).length;
  }

  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  }

  private async run(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    await Promise.resolve();
    switch (cmd) {
      case "start_upload_transfer":
        this.pausedUploads.delete(String(args.transferId));
        return null;
      case "pause_upload":
        this.pauseUpload(String(args.transferId));
        return null;
      case "validate_file_for_upload":
        return typeof args.handleId === "string"
          ? this.validateHandle(args.handleId, args.expectedSize as number | undefined)
          : this.validate(String(args.filePath), args.expectedSize as number | undefined);
      case "open_upload_file":
        return this.open(String(args.filePath));
      case "close_upload_file":
        this.handleFiles.delete(String(args.handleId));
        return this.handles.delete(String(args.handleId));
      case "upload_chunk_from_handle": {
        const path = this.handles.get(String(args.handleId));
        if (path === undefined) {
          throw `Upload handle not found: ${String(args.handleId)}. File may have been closed or session expired.`;
        }
        return this.sendChunk(path, args);
      }
      case "upload_chunk_to_url":
        return this.sendChunk(String(args.filePath), args);
      case "abort_upload":
        return this.abortUpload(args);
      default:
        throw `Command ${cmd} not found`;
    }
  }

  private pauseUpload(transferId: string): void {
    this.pausedUploads.add(transferId);
    for (const controller of this.inFlight.get(transferId) ?? []) controller.abort();
    this.inFlight.delete(transferId);
  }

  private validate(path: string, expectedSize?: number) {
    const file = this.files.get(path);
    if (!file) return { valid: false, currentSize: 0, currentMtime: null, reason: `File not found: ${path}` };
    return this.validateFile(file, expectedSize);
  }

  private validateHandle(handleId: string, expectedSize?: number) {
    const file = this.handleFiles.get(handleId);
    if (!file) {
      const reason = `Upload handle not found: ${handleId}. File may have been closed or session expired.`;
      return { valid: false, currentSize: 0, currentMtime: null, reason };
    }
    return this.validateFile(file, expectedSize);
  }

  private validateFile(file: MemoryFile, expectedSize?: number) {
    const size = file.bytes.length;
    if (expectedSize !== undefined && size !== expectedSize) {
      return {
        valid: false,
        currentSize: size,
        currentMtime: file.mtimeMs,
        reason: `File size changed: was ${expectedSize} bytes, now ${size} bytes. File may have been modified while paused.`,
      };
    }
    return { valid: true, currentSize: size, currentMtime: file.mtimeMs };
  }

  private open(path: string) {
    const file = this.files.get(path);
    if (!file) throw "No such file or directory (os error 2)";
    const handleId = `h-${this.nextHandle++}`;
    this.handles.set(handleId, path);
    this.handleFiles.set(handleId, file);
    return { fileSize: file.bytes.length, handleId };
  }

  // A chunk call that answers only when the transfer is paused, with the
  // native pause text.
  hold(transferId: string): Promise<never> {
    if (this.pausedUploads.has(transferId)) return Promise.reject("Upload paused");
    const controller = new AbortController();
    const set = this.inFlight.get(transferId) ?? new Set();
    set.add(controller);
    this.inFlight.set(transferId, set);
    return new Promise((_resolve, reject) => {
      controller.signal.addEventListener("abort", () => {
        reject("Upload paused");
      });
    });
  }

  openHandles(): string[] {
    return [...this.handles.keys()];
  }

  private async sendChunk(path: string, args: Record<string, unknown>): Promise<{ etag: string }> {
    const file = this.files.get(path);
    if (!file) throw "Cannot open file: No such file or directory (os error 2) — does it still exist?";
    const offset = Number(args.offset);
    const length = Number(args.length);
    const where = `(offset=${offset}, len=${length})`;
    const body = file.bytes.slice(offset, offset + length);
    const transferId = typeof args.transferId === "string" ? args.transferId : undefined;
    if (transferId !== undefined && this.pausedUploads.has(transferId)) throw "Upload paused";
    const controller = new AbortController();
    if (transferId !== undefined) {
      const set = this.inFlight.get(transferId) ?? new Set();
      set.add(controller);
      this.inFlight.set(transferId, set);
    }
    try {
      const response = await fetch(String(args.uploadUrl), {
        method: "PUT",
        body,
        headers: {
          "Content-Type": typeof args.contentType === "string" ? args.contentType : "application/octet-stream",
        },
        signal: controller.signal,
      });
      const text = await response.text();
      if (!response.ok) throw `S3 upload returned HTTP ${response.status} for chunk ${where}: ${text.slice(0, 500)}`;
      const etag = (response.headers.get("etag") ?? "").replace(/^"|"$/g, "");
      if (etag === "") throw `No ETag returned from S3 for chunk ${where}`;
      return { etag };
    } catch (failure) {
      if (controller.signal.aborted) throw "Upload paused";
      if (typeof failure === "string") throw failure;
      throw `Upload request failed: ${(failure as Error).message}`;
    } finally {
      this.inFlight.get(transferId ?? "")?.delete(controller);
    }
  }

  private async abortUpload(args: Record<string, unknown>): Promise<unknown> {
    const response = await fetch(`${String(args.apiUrl)}/api/videos/chunked-upload/abort`, {
      method: "POST",
      headers: { Authorization: `Bearer ${String(args.sessionToken)}`, "Content-Type": "application/json" },
      body: JSON.stringify({ uploadId: args.uploadId }),
    });
    return { status: response.status };
  }
}
