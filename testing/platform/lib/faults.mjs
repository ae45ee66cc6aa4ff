// Scriptable faults. A fault matches requests by route name, method, path
// pattern ("*" matches any run of characters) and route parameters, lets the
// first `skip` matches pass, then acts on the next `times` matches.

const ACTION_KEYS = new Set([
  'status',
  'body',
  'headers',
  'delayMs',
  'stall',
  'cutAfterBytes',
  'expireLink',
  'busy503',
  'throttleBytesPerSec',
  'afterRoute',
]);
const MATCH_KEYS = ['route', 'method', 'path', 'chunkIndex', 'videoId', 'uploadId'];

function globToRegExp(glob) {
  const escaped = glob.replace(/[.+?^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*');
  return new RegExp(`^${escaped}$`);
}

function isCount(value) {
  return Number.isSafeInteger(value) && value >= 0;
}

// Answers an error text for a fault description that cannot be used.
function checkSpec(spec) {
  if (spec === null || typeof spec !== 'object' || Array.isArray(spec)) return 'a fault is a JSON object';
  const action = spec.action;
  if (action === null || typeof action !== 'object' || Array.isArray(action)) return 'action must be an object';
  for (const key of Object.keys(action)) {
    if (!ACTION_KEYS.has(key)) return `unknown action key ${key}`;
  }
  if (Object.keys(action).length === 0) return 'action is empty';
  if (
    action.status !== undefined &&
    !(Number.isInteger(action.status) && action.status >= 200 && action.status <= 599)
  ) {
    return 'status must be an integer from 200 to 599';
  }
  for (const key of ['delayMs', 'cutAfterBytes', 'throttleBytesPerSec']) {
    if (action[key] !== undefined && !isCount(action[key])) return `${key} must be a non-negative integer`;
  }
  if (action.throttleBytesPerSec === 0) return 'throttleBytesPerSec must be above 0';
  if (action.afterRoute !== undefined && (action.afterRoute !== true || action.status === undefined)) {
    return 'afterRoute is true and goes with status';
  }
  if (action.headers !== undefined && (typeof action.headers !== 'object' || action.headers === null)) {
    return 'headers must be an object';
  }
  for (const key of ['route', 'method', 'path', 'videoId', 'uploadId']) {
    if (spec[key] !== undefined && typeof spec[key] !== 'string') return `${key} must be a text`;
  }
  if (spec.chunkIndex !== undefined && !isCount(spec.chunkIndex)) return 'chunkIndex must be a non-negative integer';
  if (spec.skip !== undefined && !isCount(spec.skip)) return 'skip must be a non-negative integer';
  if (spec.times !== undefined && spec.times !== 'always' && !(isCount(spec.times) && spec.times > 0)) {
    return 'times must be a positive integer or "always"';
  }
  if (!MATCH_KEYS.some((key) => spec[key] !== undefined)) return `a fault needs one of ${MATCH_KEYS.join(', ')}`;
  return null;
}

export class FaultTable {
  constructor() {
    this.faults = [];
    this.nextId = 1;
  }

  // Answers {fault} or {error}.
  add(spec) {
    const error = checkSpec(spec);
    if (error) return { error };
    const fault = {
      id: this.nextId++,
      route: spec.route,
      method: spec.method?.toUpperCase(),
      path: spec.path,
      pathPattern: spec.path === undefined ? null : globToRegExp(spec.path),
      chunkIndex: spec.chunkIndex,
      videoId: spec.videoId,
      uploadId: spec.uploadId,
      skip: spec.skip ?? 0,
      remaining: spec.times === 'always' ? Infinity : (spec.times ?? 1),
      fired: 0,
      action: { ...spec.action },
    };
    this.faults.push(fault);
    return { fault };
  }

  clear() {
    this.faults = [];
  }

  list() {
    return this.faults.map((f) => ({
      id: f.id,
      route: f.route,
      method: f.method,
      path: f.path,
      chunkIndex: f.chunkIndex,
      videoId: f.videoId,
      uploadId: f.uploadId,
      skip: f.skip,
      remaining: f.remaining === Infinity ? 'always' : f.remaining,
      fired: f.fired,
      action: f.action,
    }));
  }

  // The action for this request, or null. Spent faults leave the table.
  take(request) {
    for (const fault of this.faults) {
      if (!matches(fault, request)) continue;
      if (fault.skip > 0) {
        fault.skip -= 1;
        continue;
      }
      fault.remaining -= 1;
      fault.fired += 1;
      if (fault.remaining <= 0) this.faults = this.faults.filter((f) => f !== fault);
      return { id: fault.id, ...fault.action };
    }
    return null;
  }
}

function matches(fault, { route, method, path, params }) {
  if (fault.route !== undefined && fault.route !== route) return false;
  if (fault.method !== undefined && fault.method !== method) return false;
  if (fault.pathPattern && !fault.pathPattern.test(path)) return false;
  if (fault.chunkIndex !== undefined && String(fault.chunkIndex) !== params.chunkIndex) return false;
  if (fault.videoId !== undefined && fault.videoId !== params.videoId) return false;
  if (fault.uploadId !== undefined && fault.uploadId !== params.uploadId) return false;
  return true;
}
