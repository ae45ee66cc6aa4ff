// A small path router: patterns like "/api/videos/:id/downloads". Each route
// has a name that the fault table and the request log refer to.

function compile(pattern) {
  return pattern.split('/').filter(Boolean);
}

export class Router {
  constructor() {
    this.routes = [];
  }

  add(method, pattern, name, handler, options = {}) {
    this.routes.push({
      method,
      segments: compile(pattern),
      name,
      handler,
      auth: options.auth ?? false,
      area: options.area ?? 'api',
    });
    return this;
  }

  // Answers {route, params}, {methodMismatch: true} when the path is known
  // under another method, or null.
  match(method, pathname) {
    const parts = pathname.split('/').filter(Boolean);
    let known = false;
    let headFallback = null;
    for (const route of this.routes) {
      const params = matchSegments(route.segments, parts);
      if (!params) continue;
      if (route.method === method) return { route, params };
      if (route.method === 'GET' && method === 'HEAD' && !headFallback) headFallback = { route, params };
      known = true;
    }
    if (headFallback) return headFallback;
    return known ? { methodMismatch: true } : null;
  }
}

function matchSegments(segments, parts) {
  if (segments.length !== parts.length) return null;
  const params = {};
  for (let i = 0; i < segments.length; i += 1) {
    const seg = segments[i];
    let part;
    try {
      part = decodeURIComponent(parts[i]);
    } catch {
      return null;
    }
    if (seg.startsWith(':')) params[seg.slice(1)] = part;
    else if (seg !== part) return null;
  }
  return params;
}
