import { getBridge, invoke, NOT_IN_HOST, type EventHandler } from "./bridge";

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
  const eventId = await invoke<number>("plugin:event|listen", { event });
  const forEvent = (bridge.listeners[event] ??= {});
  forEvent[eventId] = handler as EventHandler;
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
  const forEvent = bridge.listeners[event];
  if (forEvent) {
    Reflect.deleteProperty(forEvent, eventId);
    if (Object.keys(forEvent).length === 0) {
      Reflect.deleteProperty(bridge.listeners, event);
    }
  }
  await invoke("plugin:event|unlisten", { event, eventId });
}
