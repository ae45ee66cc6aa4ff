import { callBridge, getBridge, NOT_IN_HOST, type EventHandler, type PelluxBridge } from "./bridge";

// Negative, so that no id the host hands out can be one.
let nextProvisionalId = -1;

export type UnlistenFn = () => Promise<void>;

/**
 * Registers a handler for a native event. The returned function stops it;
 * calling it more than once is harmless.
 */
export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const bridge = getBridge();
  if (!bridge) {
    throw new Error(NOT_IN_HOST);
  }
  // The handler is in place before the host counts it: the engine can run an
  // event the host sends right after its answer ahead of the code that awaits
  // that answer, and a close request lost that way would hold the window for
  // good. Until the answer it sits under a key no answer can take.
  const provisionalId = nextProvisionalId--;
  (bridge.listeners[event] ??= {})[provisionalId] = handler as EventHandler;
  let eventId: number;
  try {
    eventId = await callBridge<number>("plugin:event|listen", { event });
  } finally {
    dropHandler(bridge, event, provisionalId);
  }
  (bridge.listeners[event] ??= {})[eventId] = handler as EventHandler;
  let active = true;
  return async () => {
    if (!active) {
      return;
    }
    active = false;
    await unlisten(event, eventId);
  };
}

/** Stops delivery of one registration made by `listen`. */
export async function unlisten(event: string, eventId: number): Promise<void> {
  const bridge = getBridge();
  if (!bridge) {
    return;
  }
  dropHandler(bridge, event, eventId);
  await callBridge("plugin:event|unlisten", { event, eventId });
}

function dropHandler(bridge: PelluxBridge, event: string, key: number): void {
  const forEvent = bridge.listeners[event];
  if (forEvent) {
    Reflect.deleteProperty(forEvent, key);
    if (Object.keys(forEvent).length === 0) {
      Reflect.deleteProperty(bridge.listeners, event);
    }
  }
}
