import { callBridge } from "./bridge";
import { listen, type UnlistenFn } from "./event";

export const CLOSE_REQUESTED = "pellux://close-requested";

export interface CloseRequestedEvent {
  preventDefault(): void;
  isDefaultPrevented(): boolean;
}

export type CloseRequestedHandler = (event: CloseRequestedEvent) => void | Promise<void>;

/** Asks the window to close; a page that listens for close requests is asked first. */
export function close(): Promise<void> {
  return callBridge("plugin:window|close");
}

/** Removes the window at once, without a close request. */
export function destroy(): Promise<void> {
  return callBridge("plugin:window|destroy");
}

/**
 * While registered, every close of the window reaches the handler first. The
 * window goes only when the handler lets it (does not call preventDefault).
 */
export function onCloseRequested(handler: CloseRequestedHandler): Promise<UnlistenFn> {
  return listen(CLOSE_REQUESTED, async () => {
    let prevented = false;
    const event: CloseRequestedEvent = {
      preventDefault: () => {
        prevented = true;
      },
      isDefaultPrevented: () => prevented,
    };
    await handler(event);
    if (!event.isDefaultPrevented()) {
      await destroy();
    }
  });
}
