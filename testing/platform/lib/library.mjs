// The library the page browses: the user, workspaces, projects and folders
// here; videos live in the store beside their bytes. Records hold what the
// platform knows; the *View functions turn them into the API's fields.
import { newId } from './store.mjs';
import { spriteData } from './images.mjs';

export const READY = 'READY';
export const PROCESSING = 'PROCESSING';

const byNewest = (a, b) => b.createdAt.localeCompare(a.createdAt) || (a.id < b.id ? 1 : a.id > b.id ? -1 : 0);
const byName = (a, b) => a.name.localeCompare(b.name) || (a.id < b.id ? -1 : 1);

export class Library {
  constructor({ store, now }) {
    this.store = store;
    this.now = now;
    this.clear();
  }

  clear() {
    this.user = { id: 'usr_local', displayName: 'Local Tester', email: 'tester@example.com' };
    this.workspaces = new Map();
    this.projects = new Map();
    this.folders = new Map();
    // Videos that turn READY by themselves at their `readyAt`.
    this.processing = new Set();
  }

  iso(offsetMs = 0) {
    return new Date(this.now() + offsetMs).toISOString();
  }

  addWorkspace({ id = newId('ws'), name, createdAt = this.iso() }) {
    const workspace = { id, name, createdAt };
    this.workspaces.set(id, workspace);
    return workspace;
  }

  addProject({
    id = newId('prj'),
    name,
    workspaceId,
    archived = false,
    cover = false,
    createdAt = this.iso(),
    updatedAt = createdAt,
  }) {
    const project = { id, name, workspaceId, archived, cover, createdAt, updatedAt };
    this.projects.set(id, project);
    return project;
  }

  addFolder({ id = newId('fld'), name, projectId, parentId = null, createdAt = this.iso() }) {
    const folder = { id, name, projectId, parentId, createdAt };
    this.folders.set(id, folder);
    return folder;
  }

  touch(project) {
    if (project) project.updatedAt = this.iso();
  }

  // A completed upload: processing, then READY at `readyAt` (never by itself
  // when readyAt is null).
  startProcessing(video, readyAt) {
    video.status = PROCESSING;
    video.readyAt = readyAt;
    if (readyAt !== null) this.processing.add(video.id);
  }

  settle() {
    const now = this.now();
    for (const id of this.processing) {
      const video = this.store.videos.get(id);
      if (!video || video.status !== PROCESSING) {
        this.processing.delete(id);
        continue;
      }
      if (video.readyAt > now) continue;
      this.processing.delete(id);
      Object.assign(video, { status: READY, thumbnail: true, updatedAt: new Date(video.readyAt).toISOString() });
    }
  }

  setStatus(video, status, errorMessage = null) {
    this.processing.delete(video.id);
    Object.assign(video, { status, errorMessage, updatedAt: this.iso() });
    if (status === READY) video.thumbnail = true;
  }

  // --- queries

  videosOf(projectId, folderId) {
    const list = [];
    for (const video of this.store.videos.values()) {
      if (video.projectId !== projectId) continue;
      if (folderId !== undefined && video.folderId !== folderId) continue;
      list.push(video);
    }
    return list.sort(byNewest);
  }

  childrenOf(projectId, parentId) {
    return [...this.folders.values()].filter((f) => f.projectId === projectId && f.parentId === parentId).sort(byName);
  }

  // The folder ids of a folder and everything below it.
  subtree(folderId) {
    const ids = [folderId];
    for (let i = 0; i < ids.length; i += 1) {
      const folder = this.folders.get(ids[i]);
      for (const child of this.childrenOf(folder.projectId, folder.id)) ids.push(child.id);
    }
    return ids;
  }

  folderPath(folderId) {
    const names = [];
    // Bounded by the number of folders, whatever the parent links say.
    for (
      let folder = this.folders.get(folderId);
      folder && names.length <= this.folders.size;
      folder = this.folders.get(folder.parentId)
    ) {
      names.unshift(folder.name);
    }
    return names.join('/');
  }

  // --- removal

  // The records go at once; the answer waits for their files.
  removeVideo(video) {
    this.processing.delete(video.id);
    return this.store.removeVideo(video);
  }

  removeFolder(folderId) {
    const ids = new Set(this.subtree(folderId));
    const projectId = this.folders.get(folderId).projectId;
    const gone = this.videosOf(projectId).filter((v) => ids.has(v.folderId));
    for (const id of ids) this.folders.delete(id);
    return Promise.all(gone.map((v) => this.removeVideo(v)));
  }

  removeProject(projectId) {
    for (const folder of [...this.folders.values()]) if (folder.projectId === projectId) this.folders.delete(folder.id);
    this.projects.delete(projectId);
    return Promise.all(this.videosOf(projectId).map((v) => this.removeVideo(v)));
  }

  // --- views

  projectView(project, baseUrl) {
    const { id, name, workspaceId, archived, createdAt, updatedAt } = project;
    return {
      id,
      name,
      workspaceId,
      archived,
      photoUrl: project.cover ? `${baseUrl}/media/projects/${encodeURIComponent(id)}/cover.svg` : null,
      createdAt,
      updatedAt,
      _count: { videos: this.videosOf(id).length },
    };
  }

  // Sizes of folders are decimal texts, as platforms that count bytes in
  // 64 bits send them; video sizes are numbers. Clients read both.
  folderView(folder) {
    const tree = (node) => {
      const children = this.childrenOf(node.projectId, node.id).map(tree);
      const own = this.videosOf(node.projectId, node.id);
      const ownSize = own.reduce((sum, v) => sum + BigInt(v.size ?? 0), 0n);
      const totalSize = children.reduce((sum, c) => sum + BigInt(c.totalSize), ownSize);
      return {
        id: node.id,
        name: node.name,
        parentId: node.parentId,
        projectId: node.projectId,
        createdAt: node.createdAt,
        videoCount: own.length,
        totalSize: totalSize.toString(),
        children,
      };
    };
    return tree(folder);
  }

  folderTree(projectId) {
    return this.childrenOf(projectId, null).map((f) => this.folderView(f));
  }

  videoView(video, baseUrl) {
    const media = `${baseUrl}/media/videos/${encodeURIComponent(video.id)}`;
    const folderPath = video.folderId ? this.folderPath(video.folderId) : '';
    const sprite = video.duration && video.sprite && video.status === READY;
    return {
      id: video.id,
      filename: video.filename,
      name: video.filename,
      projectId: video.projectId,
      folderId: video.folderId,
      relativePath: folderPath ? `${folderPath}/${video.filename}` : video.filename,
      status: video.status,
      size: video.size ?? 0,
      duration: video.duration ?? null,
      thumbnail: video.thumbnail ? `${media}/thumbnail.svg` : null,
      thumbnailSprite: sprite ? `${media}/sprite.svg` : null,
      thumbnailSpriteData: sprite ? spriteData(video.duration) : null,
      commentCount: video.commentCount ?? 0,
      currentVersion: video.currentVersion ?? 1,
      errorMessage: video.errorMessage ?? null,
      createdAt: video.createdAt,
      updatedAt: video.updatedAt ?? video.createdAt,
    };
  }
}
