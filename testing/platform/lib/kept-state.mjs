// What a platform that keeps its data (the demo) holds between runs, in one
// JSON file in its data folder beside the files it names: the library, the
// videos and upload sessions, the tokens and accounts, and the key that signs
// storage links. Faults, the request log and device codes belong to one run.
import { constants } from 'node:fs';
import { lstat, open, rename, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { Signer } from './signing.mjs';

const STATE_FILE = 'state.json';
const VERSION = 1;

function snapshot(platform) {
  const { library, store } = platform;
  return {
    version: VERSION,
    token: platform.token,
    signingKey: platform.signer.key.toString('base64'),
    accounts: [...platform.accounts].map(([token, account]) => ({ token, ...account })),
    refused: [...platform.refused],
    library: {
      user: library.user,
      workspaces: [...library.workspaces.values()],
      projects: [...library.projects.values()],
      folders: [...library.folders.values()],
      processing: [...library.processing],
    },
    store: {
      fileCounter: store.fileCounter,
      videos: [...store.videos.values()],
      // A completion in progress when the file was written is not one after
      // a restart: the client asks again.
      uploads: [...store.uploads.values()].map(({ completing: _, stored, confirmed, ...upload }) => ({
        ...upload,
        stored: [...stored],
        confirmed: [...confirmed],
      })),
    },
  };
}

function restore(platform, kept) {
  const { library, store } = platform;
  platform.token ??= kept.token;
  platform.signer = new Signer(Buffer.from(kept.signingKey, 'base64'));
  for (const { token, ...account } of kept.accounts) platform.accounts.set(token, account);
  for (const token of kept.refused) platform.refused.add(token);
  library.user = kept.library.user;
  const byId = (records) => new Map(records.map((record) => [record.id, record]));
  library.workspaces = byId(kept.library.workspaces);
  library.projects = byId(kept.library.projects);
  library.folders = byId(kept.library.folders);
  library.processing = new Set(kept.library.processing);
  store.fileCounter = kept.store.fileCounter;
  store.videos = byId(kept.store.videos);
  store.uploads = byId(
    kept.store.uploads.map((upload) => ({
      ...upload,
      stored: new Map(upload.stored),
      confirmed: new Map(upload.confirmed),
    })),
  );
}

export class KeptState {
  constructor(platform) {
    this.platform = platform;
    this.path = join(platform.dataDir, STATE_FILE);
    this.writing = Promise.resolve();
    this.queued = null;
  }

  // Brings back what the last run kept; answers false when it kept nothing.
  // A reason that stops the start names the file and never quotes it: what
  // lies there may be anything.
  async restore() {
    const text = await this.readKept();
    if (text === null) return false;
    let kept;
    try {
      kept = JSON.parse(text);
    } catch {
      throw this.unreadable('it is not a JSON document');
    }
    if (kept?.version !== VERSION) throw this.unreadable(`it is not of version ${VERSION}`);
    try {
      restore(this.platform, kept);
    } catch {
      throw this.unreadable('it does not hold what a platform keeps');
    }
    return true;
  }

  unreadable(reason) {
    return new Error(`the kept data in ${this.path} cannot be read (${reason}); start afresh (--fresh) to replace it`);
  }

  // The file's text, or null when there is none. Only a regular file with one
  // name is read: a link or a second name would read what someone else
  // planted, and a FIFO would hold the start. The checks hold for what was
  // opened, not only for what the name showed a moment before.
  async readKept() {
    let named;
    try {
      named = await lstat(this.path);
    } catch (error) {
      if (error.code === 'ENOENT') return null;
      throw this.unreadable(`it cannot be looked at: ${error.code ?? 'error'}`);
    }
    this.checkOneRegularFile(named);
    let file;
    try {
      file = await open(this.path, constants.O_RDONLY | constants.O_NOFOLLOW | constants.O_NONBLOCK);
    } catch (error) {
      throw this.unreadable(`it cannot be opened: ${error.code ?? 'error'}`);
    }
    try {
      const opened = await file.stat();
      this.checkOneRegularFile(opened);
      if (opened.ino !== named.ino || opened.dev !== named.dev) throw this.unreadable('it changed while it was opened');
      return await file.readFile('utf8');
    } finally {
      await file.close();
    }
  }

  checkOneRegularFile(stats) {
    if (!stats.isFile()) throw this.unreadable('it is not a regular file');
    if (stats.nlink !== 1) throw this.unreadable('it has more than one name');
  }

  // Resolves once a write that began after this call has ended, so it holds
  // every change made before the call. Calls that come while a write is under
  // way share the next one.
  save() {
    if (!this.queued) {
      this.queued = this.writing
        .catch(() => {})
        .then(() => {
          this.queued = null;
          return this.write(JSON.stringify(snapshot(this.platform)));
        });
      this.writing = this.queued;
    }
    return this.queued;
  }

  // The whole file goes to a temporary one that then replaces it: a crash
  // leaves the last complete state, never a part of one. It holds the
  // tokens, so it is the user's alone.
  async write(text) {
    const temp = `${this.path}.tmp`;
    await rm(temp, { force: true });
    const file = await open(temp, 'wx', 0o600);
    try {
      await file.writeFile(text);
      await file.sync();
    } finally {
      await file.close();
    }
    await rename(temp, this.path);
  }
}
