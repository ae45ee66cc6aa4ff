import { fieldOf, lenientJson, payloadOf, strictJson, textField, type JsonAnswer } from "../../api/http-json";
import { withRetry, type RetryOptions } from "../shared/retry";
import { RunStopped } from "./upload-run";
import { logUpload, logUploadError } from "./upload-log";

export type ChunkUrlMap = Map<number, string>;

// What the chunked-upload calls need of their service: the address, the
// token, the retry options and its cancellable request.
export interface UploadApiHost {
  apiUrl: string;
  sessionToken: string;
  retryConfig: RetryOptions;
  fetchJsonWithCancellation(url: string, init: RequestInit): Promise<JsonAnswer>;
}

export interface InitiateBody {
  projectId: string;
  filename: string;
  contentType: string;
  fileSize: number;
  chunkSize: number;
  totalChunks: number;
  folderId?: string;
}

const base = "/api/videos/chunked-upload";

// A call failed when its status is outside 2xx or its envelope refuses it:
// `success` false means the platform did not do what was asked, whatever the
// status says.
const refused = (answer: JsonAnswer, json: unknown): boolean => !answer.ok || fieldOf(json, "success") === false;

// A chunked-upload call the platform refused, with the status it answered.
// Not named `status`: the retry rules would read a status of that name.
export class UploadApiRefusal extends Error {
  constructor(
    message: string,
    readonly answeredStatus: number,
  ) {
    super(message);
    this.name = "UploadApiRefusal";
  }
}

export class UploadApi {
  constructor(private readonly host: UploadApiHost) {}

  private url(path: string): string {
    return `${this.host.apiUrl}${base}${path}`;
  }

  private headers(withBody: boolean): Record<string, string> {
    const headers: Record<string, string> = { Authorization: `Bearer ${this.host.sessionToken}` };
    if (withBody) headers["Content-Type"] = "application/json";
    return headers;
  }

  private post(path: string, body: unknown): Promise<JsonAnswer> {
    const init = { method: "POST", headers: this.headers(true), body: JSON.stringify(body) };
    return this.host.fetchJsonWithCancellation(this.url(path), init);
  }

  initiate(body: InitiateBody): Promise<string> {
    return withRetry(async () => {
      logUpload(`POST ${this.url("/initiate")}`, body);
      const answer = await this.post("/initiate", body);
      const json = strictJson(answer);
      logUpload(`Initiate response: ${answer.status}`, json);
      if (refused(answer, json)) {
        logUploadError(`Initiate failed: ${answer.status}`, json);
        const text = textField(json, "error") ?? textField(json, "message") ?? `Initiate failed (${answer.status})`;
        throw new UploadApiRefusal(text, answer.status);
      }
      const id = fieldOf(fieldOf(json, "data"), "uploadId") ?? fieldOf(json, "uploadId");
      if ((typeof id !== "string" && typeof id !== "number") || id === "") {
        logUploadError("Initiate returned no uploadId", json);
        throw new Error("No uploadId in initiate response");
      }
      return String(id);
    }, this.host.retryConfig);
  }

  // One attempt: a failure here decides between resuming and starting afresh.
  async completedChunks(uploadId: string): Promise<unknown[]> {
    const url = this.url(`/${encodeURIComponent(uploadId)}/completed-chunks`);
    logUpload(`GET ${url} — querying server for completed chunks`);
    const answer = await this.host.fetchJsonWithCancellation(url, { method: "GET", headers: this.headers(false) });
    const json = lenientJson(answer);
    if (refused(answer, json)) {
      logUploadError(`getCompletedChunks failed: ${answer.status}`, json);
      const text = textField(json, "error") ?? `Failed to get completed chunks (${answer.status})`;
      throw new UploadApiRefusal(text, answer.status);
    }
    const list = fieldOf(payloadOf(strictJson(answer)), "completedChunkIndexes");
    const indexes = Array.isArray(list) ? (list as unknown[]) : [];
    logUpload(`Server reports ${indexes.length} completed chunks for ${uploadId}`);
    return indexes;
  }

  // `checkSession` throws when the run may no longer complete; it runs right
  // before each attempt goes.
  async complete(uploadId: string, checkSession: () => void): Promise<void> {
    const shouldRetry = (failure: unknown, attempt: number) => !(failure instanceof RunStopped) && attempt < 3;
    await withRetry(
      async () => {
        checkSession();
        logUpload(`POST ${this.url("/complete")}`, { uploadId });
        const answer = await this.post("/complete", { uploadId });
        const json = strictJson(answer);
        logUpload(`Complete response: ${answer.status}`, json);
        if (refused(answer, json)) {
          logUploadError(`Complete failed: ${answer.status}`, json);
          throw new UploadApiRefusal(
            textField(json, "error") ?? `Failed to complete upload (${answer.status})`,
            answer.status,
          );
        }
      },
      { ...this.host.retryConfig, shouldRetry },
    );
  }

  batchChunkUrls(uploadId: string, chunkIndexes: number[]): Promise<ChunkUrlMap> {
    return withRetry(async () => {
      logUpload(`POST ${this.url("/batch-chunk-urls")}`, { uploadId, chunkCount: chunkIndexes.length });
      const answer = await this.post("/batch-chunk-urls", { uploadId, chunkIndexes });
      const json = strictJson(answer);
      if (refused(answer, json)) {
        logUploadError(`Batch URLs failed: ${answer.status}`, json);
        throw new UploadApiRefusal(
          textField(json, "error") ?? `Failed to get chunk URLs (${answer.status})`,
          answer.status,
        );
      }
      const urls = fieldOf(payloadOf(json), "urls");
      if (!Array.isArray(urls)) {
        logUploadError("No urls array in batch-chunk-urls response", json);
        throw new Error("No urls array in batch-chunk-urls response");
      }
      const map: ChunkUrlMap = new Map();
      for (const entry of urls as unknown[]) {
        const index = fieldOf(entry, "chunkIndex");
        const url = fieldOf(entry, "uploadUrl");
        if (typeof index === "number" && typeof url === "string") map.set(index, url);
      }
      logUpload(`Mapped ${map.size} chunk URLs`);
      return map;
    }, this.host.retryConfig);
  }

  async chunkComplete(uploadId: string | null, chunkIndex: number, etag: string): Promise<void> {
    await withRetry(async () => {
      const answer = await this.post("/chunk-complete", { uploadId, chunkIndex, etag });
      // A body that is not JSON does not refuse the chunk.
      const json = lenientJson(answer);
      if (refused(answer, json)) {
        logUploadError(`chunk-complete failed for chunk ${chunkIndex}: ${answer.status}`, json);
        const text = textField(json, "error") ?? `Failed to complete chunk ${chunkIndex} (${answer.status})`;
        throw new UploadApiRefusal(text, answer.status);
      }
    }, this.host.retryConfig);
  }
}
