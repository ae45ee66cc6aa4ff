// The account and the library structure: the user profile, workspaces,
// projects and their folder trees.
import { fail, isText, jsonBody, ok } from '../lib/api.mjs';

const MAX_NAME = 255;

// The trimmed name of a body, or null after answering why not.
export async function nameOf(ex, body, key = 'name') {
  const name = typeof body[key] === 'string' ? body[key].trim() : '';
  if (name === '' || name.length > MAX_NAME) {
    await fail(ex, 400, `Invalid input: ${key} must be a text of 1 to ${MAX_NAME} characters`);
    return null;
  }
  return name;
}

// The record with this id in one of the library's maps, or null after a 404.
export async function lookUp(ex, map, id, what) {
  const record = map.get(id);
  if (!record) await fail(ex, 404, `${what} not found`);
  return record ?? null;
}

function profile(ex, _params, platform) {
  const { id, displayName, email } = ex.user ?? platform.library.user;
  return ok(ex, { id, displayName, name: displayName, email, avatarUrl: null });
}

function workspaces(ex, _params, platform) {
  const list = [...platform.library.workspaces.values()].map(({ id, name, createdAt }) => ({
    id,
    name,
    displayName: name,
    createdAt,
  }));
  return ok(ex, list);
}

async function listProjects(ex, _params, platform) {
  const { library } = platform;
  const workspaceId = ex.query.get('workspaceId');
  if (!isText(workspaceId)) return fail(ex, 400, 'Invalid input: workspaceId is required');
  if (!(await lookUp(ex, library.workspaces, workspaceId, 'Workspace'))) return;
  const list = [...library.projects.values()]
    .filter((p) => p.workspaceId === workspaceId)
    .sort((a, b) => b.updatedAt.localeCompare(a.updatedAt))
    .map((p) => library.projectView(p, platform.baseUrl));
  return ok(ex, list);
}

async function createProject(ex, _params, platform) {
  const { library } = platform;
  const body = await jsonBody(ex);
  if (!body) return;
  const name = await nameOf(ex, body);
  if (name === null) return;
  if (!isText(body.workspaceId)) return fail(ex, 400, 'Invalid input: workspaceId is required');
  if (!(await lookUp(ex, library.workspaces, body.workspaceId, 'Workspace'))) return;
  const project = library.addProject({ name, workspaceId: body.workspaceId });
  return ok(ex, library.projectView(project, platform.baseUrl), 201);
}

// The body's trimmed name and the project of the path, or null after
// answering why not.
async function nameForProject(ex, projectId, platform) {
  const body = await jsonBody(ex);
  if (!body) return null;
  const name = await nameOf(ex, body);
  if (name === null) return null;
  const project = await lookUp(ex, platform.library.projects, projectId, 'Project');
  return project ? { body, name, project } : null;
}

async function renameProject(ex, { projectId }, platform) {
  const named = await nameForProject(ex, projectId, platform);
  if (!named) return;
  named.project.name = named.name;
  platform.library.touch(named.project);
  return ok(ex, platform.library.projectView(named.project, platform.baseUrl));
}

async function deleteProject(ex, { projectId }, platform) {
  if (!(await lookUp(ex, platform.library.projects, projectId, 'Project'))) return;
  await platform.library.removeProject(projectId);
  return ok(ex, { id: projectId, deleted: true });
}

async function folderTree(ex, { projectId }, platform) {
  if (!(await lookUp(ex, platform.library.projects, projectId, 'Project'))) return;
  return ok(ex, platform.library.folderTree(projectId));
}

async function createFolder(ex, { projectId }, platform) {
  const { library } = platform;
  const named = await nameForProject(ex, projectId, platform);
  if (!named) return;
  const { body, name, project } = named;
  const parentId = body.parentId ?? null;
  if (parentId !== null && library.folders.get(parentId)?.projectId !== projectId) {
    return fail(ex, 400, 'Invalid input: parentId is not a folder of this project');
  }
  const folder = library.addFolder({ name, projectId, parentId });
  library.touch(project);
  return ok(ex, library.folderView(folder), 201);
}

async function deleteFolder(ex, { folderId }, platform) {
  const { library } = platform;
  const folder = await lookUp(ex, library.folders, folderId, 'Folder');
  if (!folder) return;
  await library.removeFolder(folderId);
  library.touch(library.projects.get(folder.projectId));
  return ok(ex, { id: folderId, deleted: true });
}

async function folderVideos(ex, { folderId }, platform) {
  const { library } = platform;
  const folder = await lookUp(ex, library.folders, folderId, 'Folder');
  if (!folder) return;
  return ok(
    ex,
    library.videosOf(folder.projectId, folderId).map((v) => library.videoView(v, platform.baseUrl)),
  );
}

export function register(router) {
  const auth = { auth: true };
  router
    .add('GET', '/api/user/profile', 'profile', profile, auth)
    .add('GET', '/api/workspaces', 'workspaces', workspaces, auth)
    .add('GET', '/api/projects', 'projects', listProjects, auth)
    .add('POST', '/api/projects', 'project-create', createProject, auth)
    .add('PATCH', '/api/projects/:projectId', 'project-rename', renameProject, auth)
    .add('DELETE', '/api/projects/:projectId', 'project-delete', deleteProject, auth)
    .add('GET', '/api/projects/:projectId/folders', 'folders', folderTree, auth)
    .add('POST', '/api/projects/:projectId/folders', 'folder-create', createFolder, auth)
    .add('DELETE', '/api/folders/:folderId', 'folder-delete', deleteFolder, auth)
    .add('GET', '/api/folders/:folderId/videos', 'folder-videos', folderVideos, auth);
}
