// The demo library, made from a seed: the same seed gives the same
// workspaces, projects, folders and videos (ids, names, sizes, statuses),
// with dates counted back from the moment of seeding. Video bytes are the
// seeded pattern of lib/pattern.mjs, made when read, so nothing is written.
import { READY } from './library.mjs';

const MINUTE = 60 * 1000;
const DAY = 24 * 60 * MINUTE;

// mulberry32: small, fast and plenty for picking names.
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// What each seeded video may be. Only READY videos have bytes to download.
const STATUS_DETAILS = {
  READY: {},
  PROCESSING: {},
  TRANSCODING: {},
  UPLOADING: {},
  PENDING: {},
  FAILED: { errorMessage: 'Transcoding failed: unsupported codec in the video stream' },
};
export const SEEDED_STATUSES = Object.keys(STATUS_DETAILS);

const SHOTS = [
  'wide',
  'closeup',
  'drone',
  'interview',
  'broll',
  'timelapse',
  'handheld',
  'gimbal',
  'slowmo',
  'establishing',
];
const EXTENSIONS = ['mp4', 'mov', 'mp4', 'mxf', 'mp4', 'mkv'];

// The demo's shape. Folder paths name nested folders; each video line is
// [folder path or '' for the project root, status, how many].
const PLAN = [
  {
    workspace: 'Northwind Studio',
    projects: [
      {
        name: 'Spring Campaign',
        cover: true,
        folders: [
          'Footage',
          'Footage/Day 1',
          'Footage/Day 1/Camera A',
          'Footage/Day 1/Camera B',
          'Footage/Day 2',
          'Edits',
          'Edits/Rough Cuts',
          'Audio',
        ],
        videos: [
          ['', 'READY', 3],
          ['', 'PROCESSING', 1],
          ['', 'TRANSCODING', 1],
          ['', 'UPLOADING', 1],
          ['', 'FAILED', 1],
          ['', 'PENDING', 1],
          ['Footage', 'READY', 2],
          ['Footage/Day 1', 'READY', 2],
          ['Footage/Day 1/Camera A', 'READY', 4],
          ['Footage/Day 1/Camera A', 'PROCESSING', 1],
          ['Footage/Day 1/Camera B', 'READY', 3],
          ['Footage/Day 1/Camera B', 'FAILED', 1],
          ['Footage/Day 2', 'READY', 3],
          ['Footage/Day 2', 'TRANSCODING', 1],
          ['Edits/Rough Cuts', 'READY', 2],
        ],
      },
      {
        name: 'Product Launch',
        cover: true,
        folders: ['Teasers', 'Teasers/Social'],
        videos: [
          ['', 'READY', 124],
          ['', 'PROCESSING', 2],
          ['Teasers', 'READY', 3],
          ['Teasers/Social', 'READY', 2],
        ],
      },
      {
        name: 'Customer Interviews',
        folders: ['Raw', 'Selects'],
        videos: [
          ['Raw', 'READY', 5],
          ['Selects', 'READY', 2],
          ['', 'UPLOADING', 1],
        ],
      },
      {
        name: 'Archive 2024',
        archived: true,
        cover: true,
        folders: ['Season 1'],
        videos: [
          ['Season 1', 'READY', 4],
          ['', 'READY', 2],
        ],
      },
      { name: 'Empty Project', folders: [], videos: [] },
    ],
  },
  {
    workspace: 'Harbor Films',
    projects: [
      {
        name: 'Documentary',
        cover: true,
        folders: ['Act 1', 'Act 1/Scene 3', 'Act 2'],
        videos: [
          ['Act 1', 'READY', 3],
          ['Act 1/Scene 3', 'READY', 2],
          ['Act 2', 'FAILED', 1],
          ['', 'READY', 2],
        ],
      },
      {
        name: 'Music Video',
        folders: [],
        videos: [
          ['', 'READY', 6],
          ['', 'TRANSCODING', 1],
        ],
      },
    ],
  },
];

export function seedLibrary(library, store, seed) {
  const next = random(seed);
  const pick = (list) => list[Math.floor(next() * list.length)];
  const between = (low, high) => low + Math.floor(next() * (high - low + 1));
  const idOf = (prefix) =>
    `${prefix}_${seed}_${Math.floor(next() * 2 ** 32)
      .toString(36)
      .padStart(7, '0')}`;
  const anchor = library.now();
  const at = (offsetMs) => new Date(anchor + offsetMs).toISOString();
  let videoNumber = 0;
  PLAN.forEach((plan, w) => {
    const workspace = library.addWorkspace({ id: idOf('ws'), name: plan.workspace, createdAt: at(-(400 - w) * DAY) });
    plan.projects.forEach((p, n) => {
      const created = -between(60, 300) * DAY;
      const project = library.addProject({
        id: idOf('prj'),
        name: p.name,
        workspaceId: workspace.id,
        archived: p.archived ?? false,
        cover: p.cover ?? false,
        createdAt: at(created),
        updatedAt: at(-(n + 1) * between(1, 20) * DAY),
      });
      const folderIds = new Map([['', null]]);
      for (const path of p.folders) {
        const cut = path.lastIndexOf('/');
        const folder = library.addFolder({
          id: idOf('fld'),
          name: path.slice(cut + 1),
          projectId: project.id,
          parentId: folderIds.get(cut < 0 ? '' : path.slice(0, cut)),
          createdAt: at(created + DAY),
        });
        folderIds.set(path, folder.id);
      }
      for (const [path, status, count] of p.videos) {
        for (let i = 0; i < count; i += 1) {
          videoNumber += 1;
          const ready = status === READY;
          const duration = between(8, 600);
          // Minutes apart, so the newest-first order is the same every run.
          const createdAt = at(-(videoNumber * 37 + between(0, 30)) * MINUTE);
          store.addVideo({
            id: idOf('vid'),
            filename: `${pick(SHOTS)}_${String(videoNumber).padStart(3, '0')}.${pick(EXTENSIONS)}`,
            projectId: project.id,
            folderId: folderIds.get(path),
            status,
            ...STATUS_DETAILS[status],
            size: between(20, ready && next() < 0.2 ? 3000 : 600) * 1024 + between(0, 1023),
            duration: status === 'UPLOADING' || status === 'PENDING' ? null : duration,
            // Most ready videos have both pictures; a few show the fallbacks.
            thumbnail: ready && videoNumber % 9 !== 0,
            sprite: ready && videoNumber % 7 !== 0,
            patternSeed: ready ? videoNumber : null,
            commentCount: next() < 0.4 ? between(1, 24) : 0,
            currentVersion: next() < 0.2 ? between(2, 4) : 1,
            createdAt,
            updatedAt: createdAt,
          });
        }
      }
    });
  });
}
