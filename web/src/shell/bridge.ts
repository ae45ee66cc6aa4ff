/*
 * The page's only way into the native host.
 *
 * Contract with the native shell (it injects the object at document start,
 * before any page script runs):
 *
 *   window.__PELLUX__ = {
 *     invoke(cmd, args) -> Promise,
 *     __emit(event, payload),
 *     __settle(id, answerText),
 *     listeners: { [event]: { [eventId]: handler } },
 *     pendingCalls() -> number,
 *   }
 *
 * - invoke posts {id, cmd, args} to the reply-capable script message handler
 *   "pellux" and keeps the call's promise under its id (which carries a mark
 *   of the document, so an answer meant for a page since replaced settles
 *   nothing). The host answers by evaluating
 *   window.__PELLUX__.__settle(id, answerText), answerText being the JSON
 *   text {"ok": result} or {"error": value}; a message it cannot take as a
 *   call it refuses through the message's own reply. invoke resolves with the
 *   command's JSON result and rejects with the bare error value (usually a
 *   plain text, never wrapped in an Error). pendingCalls() is the number of
 *   calls still waiting for their answer.
 * - Commands of the shell and its plugins are named "plugin:{area}|{command}"
 *   and are checked against the window's permission set; every other name
 *   goes to the native command table.
 * - Events: the page calls "plugin:event|listen" {event}, which answers a
 *   numeric eventId, and stores its handler at listeners[event][eventId]
 *   (until that answer, under a negative key: an event the host sends right
 *   after the answer can run before the page reads it).
 *   Native code delivers an event by evaluating
 *   window.__PELLUX__.__emit(event, payload), which calls every handler of
 *   that event with {event, id, payload}. "plugin:event|unlisten"
 *   {event, eventId} stops delivery; the page drops the handler itself.
 * - Close request: while the page listens for "pellux://close-requested" the
 *   shell holds every close of the window and only emits that event.
 *   "plugin:window|close" raises a new close request, "plugin:window|destroy"
 *   removes the window at once.
 *
 * Without the object the page runs outside the host: isInHost() is false and
 * invoke rejects.
 */

import { typedInvoke, type Invoke } from "./commands";

export type InvokeArgs = Record<string, unknown>;

export interface EventMessage<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type EventHandler<T = unknown> = (message: EventMessage<T>) => void | Promise<void>;

export interface PelluxBridge {
  invoke(cmd: string, args: InvokeArgs): Promise<unknown>;
  __emit(event: string, payload: unknown): void;
  __settle(id: string, answerText: string): void;
  listeners: Record<string, Record<number, EventHandler>>;
  pendingCalls(): number;
}

declare global {
  interface Window {
    __PELLUX__?: PelluxBridge;
  }
}

export const NOT_IN_HOST = "Pellux must run inside its native host for this";

export function getBridge(): PelluxBridge | undefined {
  if (typeof window === "undefined") {
    return undefined;
  }
  return window.__PELLUX__;
}

export function isInHost(): boolean {
  return getBridge() !== undefined;
}

/** Drops keys whose value is undefined, so the host never sees them. */
function compact(args: InvokeArgs): InvokeArgs {
  const out: InvokeArgs = {};
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined) {
      out[key] = value;
    }
  }
  return out;
}

/**
 * Calls a command by any name the bridge takes: the shell's and its plugins'
 * commands, which only the shell's own helpers call. Rejects with exactly what
 * the host rejected with, so callers can classify failures by their text.
 */
export function callBridge<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  const bridge = getBridge();
  if (!bridge) {
    return Promise.reject(new Error(NOT_IN_HOST));
  }
  try {
    return bridge.invoke(cmd, compact(args)) as Promise<T>;
  } catch (thrown) {
    // A bridge that throws synchronously must still settle the call.
    return Promise.reject(thrown);
  }
}

/** Calls a command of the native host, as the list of commands types it. */
export const invoke: Invoke = typedInvoke(callBridge);
