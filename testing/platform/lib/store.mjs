// Videos and multipart uploads, kept in memory with their bytes on disk under
// the data folder. File names on disk come from our own counters, never from
// ids or names that a client sent.
import { createHash, randomBytes } from 'node:crypto';
import { createReadStream, createWriteStream } from 'node:fs';
import { chmod, mkdir, readFile, rename, rm, writeFile } from 'node:fs/promises';
import { join, resolve as resolvePath } from 'node:path';
import { pipeline } from 'node:stream/promises';
import { patternBytes } from './pattern.mjs';
import { fileReader, patternReader } from './readers.mjs';

const BLOCK = 1024 * 1024;

export function newId(prefix) {
  return `${prefix}_${randomBytes(9).toString('hex')}`;
}

// Data folders locked by platforms of this process (tests run several).
const lockedHere = new Set();

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === 'EPERM';
  }
}

// The data folder and the folders in it hold uploaded bytes and the kept
// tokens: the user's alone whatever the umask, also when an earlier run made
// them open to others.
async function privateFolder(path) {
  await mkdir(path, { recursive: true, mode: 0o700 });
  await chmod(path, 0o700);
}

export class Store {
  constructor(dataDir) {
    this.dataDir = dataDir;
    this.videos = new Map();
    this.uploads = new Map();
    this.fileCounter = 0;
  }

  // One platform per data folder: a second one would delete the first one's
  // files. A lock left by a process that is gone is taken over.
  async lock() {
    const path = resolvePath(this.dataDir, 'platform.lock');
    await privateFolder(this.dataDir);
    const holder = Number.parseInt(await readFile(path, 'utf8').catch(() => ''), 10);
    const taken = lockedHere.has(path) || (Number.isInteger(holder) && holder !== process.pid && alive(holder));
    if (taken)
      throw new Error(
        `the data folder ${this.dataDir} is in use by process ${lockedHere.has(path) ? process.pid : holder}`,
      );
    lockedHere.add(path);
    await writeFile(path, `${process.pid}\n`);
    this.lockPath = path;
  }

  async unlock() {
    if (!this.lockPath) return;
    lockedHere.delete(this.lockPath);
    await rm(this.lockPath, { force: true });
  }

  // Parts of bodies that a run left behind in tmp/ belong to no one: the
  // folder is this platform's alone.
  async init() {
    await privateFolder(this.dataDir);
    await rm(join(this.dataDir, 'tmp'), { recursive: true, force: true });
    for (const dir of ['objects', 'chunks', 'tmp']) await privateFolder(join(this.dataDir, dir));
  }

  async clear() {
    this.videos.clear();
    this.uploads.clear();
    for (const dir of ['objects', 'chunks', 'tmp']) await rm(join(this.dataDir, dir), { recursive: true, force: true });
    await this.init();
  }

  tempPath() {
    this.fileCounter += 1;
    return join(this.dataDir, 'tmp', `${process.pid}-${this.fileCounter}.part`);
  }

  objectPath() {
    this.fileCounter += 1;
    return join(this.dataDir, 'objects', `object-${this.fileCounter}.bin`);
  }

  // --- videos

  // A video's bytes are a file (`path`), a seeded pattern made on demand
  // (`patternSeed`), or none yet (`size` only: a video still uploading).
  addVideo(fields) {
    const createdAt = fields.createdAt ?? new Date().toISOString();
    const video = {
      commentCount: 0,
      currentVersion: 1,
      errorMessage: null,
      duration: null,
      thumbnail: false,
      sprite: false,
      readyAt: null,
      path: null,
      patternSeed: null,
      sha256: null,
      ...fields,
      id: fields.id ?? newId('vid'),
      filename: fields.filename ?? 'video.mp4',
      projectId: fields.projectId ?? null,
      folderId: fields.folderId ?? null,
      status: fields.status ?? 'READY',
      createdAt,
      updatedAt: fields.updatedAt ?? createdAt,
    };
    this.videos.set(video.id, video);
    return video;
  }

  hasBytes(video) {
    return video.path !== null || video.patternSeed !== null;
  }

  openReader(video) {
    return video.patternSeed !== null ? patternReader(video.patternSeed, video.size) : fileReader(video.path);
  }

  // A pattern object's hash is worked out only when asked for.
  async videoSha256(video) {
    if (video.sha256 || video.patternSeed === null) return video.sha256;
    const hash = createHash('sha256');
    for (let at = 0; at < video.size; at += BLOCK)
      hash.update(patternBytes(video.patternSeed, at, Math.min(BLOCK, video.size - at)));
    video.sha256 = hash.digest('hex');
    return video.sha256;
  }

  // The storage's ETag: a file's hash, or a stand-in for a pattern object.
  etagOf(video) {
    const source =
      video.sha256 ?? createHash('sha256').update(`pattern:${video.patternSeed}:${video.size}`).digest('hex');
    return `"${source.slice(0, 32)}"`;
  }

  async removeVideo(video) {
    this.videos.delete(video.id);
    // Reads already streaming the file keep their open handle.
    if (video.path) await rm(video.path, { force: true });
  }

  // Writes `size` bytes of the seeded pattern, or the given bytes.
  async writeObject({ bytes, size, seed }) {
    const path = this.objectPath();
    const hash = createHash('sha256');
    if (bytes) {
      hash.update(bytes);
      await writeFile(path, bytes);
      return { path, size: bytes.length, sha256: hash.digest('hex') };
    }
    const out = createWriteStream(path);
    for (let at = 0; at < size; at += BLOCK) {
      const block = patternBytes(seed, at, Math.min(BLOCK, size - at));
      hash.update(block);
      if (!out.write(block)) await new Promise((resolve) => out.once('drain', resolve));
    }
    await new Promise((resolve, reject) => out.end((err) => (err ? reject(err) : resolve())));
    return { path, size, sha256: hash.digest('hex') };
  }

  // --- uploads

  addUpload(fields) {
    const upload = {
      id: newId('upl'),
      ...fields,
      status: 'uploading',
      stored: new Map(), // chunk index -> {etag, size, path}
      confirmed: new Map(), // chunk index -> etag reported by the client
      createdAt: new Date().toISOString(),
      videoId: null,
      assembledPath: null,
      sha256: null,
      chunkDir: null,
    };
    this.fileCounter += 1;
    upload.chunkDir = join(this.dataDir, 'chunks', `upload-${this.fileCounter}`);
    this.uploads.set(upload.id, upload);
    return upload;
  }

  chunkLength(upload, index) {
    return Math.min(upload.chunkSize, upload.fileSize - index * upload.chunkSize);
  }

  async storeChunk(upload, index, tempPath, etag, size) {
    await mkdir(upload.chunkDir, { recursive: true, mode: 0o700 });
    const path = join(upload.chunkDir, `chunk-${index}`);
    await rename(tempPath, path);
    upload.stored.set(index, { etag, size, path });
  }

  // Concatenates the chunks in order into one object; the chunk files go.
  async assemble(upload) {
    const path = this.objectPath();
    const hash = createHash('sha256');
    const out = createWriteStream(path);
    for (let i = 0; i < upload.totalChunks; i += 1) {
      const source = createReadStream(upload.stored.get(i).path);
      source.on('data', (block) => hash.update(block));
      await pipeline(source, out, { end: false });
    }
    await new Promise((resolve, reject) => out.end((err) => (err ? reject(err) : resolve())));
    await rm(upload.chunkDir, { recursive: true, force: true });
    return { path, sha256: hash.digest('hex') };
  }

  async discardChunks(upload) {
    upload.stored.clear();
    await rm(upload.chunkDir, { recursive: true, force: true });
  }
}
