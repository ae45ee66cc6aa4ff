import type { EventHandler, InvokeArgs, PelluxBridge } from "../../src/shell/bridge";

export interface FakeBridge extends PelluxBridge {
  calls: { cmd: string; args: InvokeArgs }[];
}

type Answer = (args: InvokeArgs) => unknown;

/**
 * A stand-in for the object the native shell injects. Event registration and
 * delivery behave as the host's do; other commands answer from `answers`
 * (a thrown value becomes the rejection, as the host rejects with the bare
 * error value).
 */
export function installFakeBridge(answers: Record<string, Answer> = {}): FakeBridge {
  let nextEventId = 1;
  let pending = 0;
  const answerFor = (cmd: string, args: InvokeArgs): Promise<unknown> => {
    if (cmd === "plugin:event|listen") {
      return Promise.resolve(nextEventId++);
    }
    if (cmd === "plugin:event|unlisten") {
      return Promise.resolve(null);
    }
    const answer = answers[cmd];
    if (!answer) {
      return Promise.reject(`Command ${cmd} not found`);
    }
    try {
      return Promise.resolve(answer(args));
    } catch (thrown) {
      return Promise.reject(thrown as Error);
    }
  };
  const bridge: FakeBridge = {
    calls: [],
    listeners: {},
    invoke(cmd, args) {
      bridge.calls.push({ cmd, args });
      pending += 1;
      const answer = answerFor(cmd, args);
      void answer.then(
        () => (pending -= 1),
        () => (pending -= 1),
      );
      return answer;
    },
    // The fake answers its calls itself; nothing settles them from outside.
    __settle() {},
    pendingCalls: () => pending,
    __emit(event, payload) {
      const handlers: Record<number, EventHandler> = bridge.listeners[event] ?? {};
      for (const [id, handler] of Object.entries(handlers)) {
        void handler({ event, id: Number(id), payload });
      }
    },
  };
  window.__PELLUX__ = bridge;
  return bridge;
}

export function removeFakeBridge(): void {
  delete window.__PELLUX__;
}
