import { afterEach, describe, expect, it, vi } from "vitest";
import { appWindow, listen } from "../../src/shell";
import { installFakeBridge, removeFakeBridge } from "./fakeBridge";

afterEach(removeFakeBridge);

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("listen and unlisten", () => {
  it("delivers emitted events until the handler is removed", async () => {
    const bridge = installFakeBridge();
    const seen: unknown[] = [];
    const stop = await listen("download-progress", (message) => {
      seen.push(message);
    });
    const other = vi.fn();
    await listen("something-else", other);

    bridge.__emit("download-progress", { videoId: "v1", progress: 50 });
    expect(seen).toEqual([{ event: "download-progress", id: 1, payload: { videoId: "v1", progress: 50 } }]);
    expect(other).not.toHaveBeenCalled();

    await stop();
    await stop();
    bridge.__emit("download-progress", { videoId: "v1", progress: 60 });
    expect(seen).toHaveLength(1);
    expect(bridge.calls.filter((c) => c.cmd === "plugin:event|unlisten")).toEqual([
      { cmd: "plugin:event|unlisten", args: { event: "download-progress", eventId: 1 } },
    ]);
    expect(bridge.listeners["download-progress"]).toBeUndefined();
    expect(bridge.listeners["something-else"]).toBeDefined();
  });

  // The engine can run an event the host sends right after its answer to the
  // listen ahead of the code awaiting that answer.
  it("delivers an event the host sends before its answer reaches the page, and keeps one handler", async () => {
    const bridge = installFakeBridge({ "plugin:window|destroy": () => null });
    const hostListen = bridge.invoke.bind(bridge);
    bridge.invoke = async (cmd, args) => {
      const answer = await hostListen(cmd, args);
      if (cmd === "plugin:event|listen") bridge.__emit("pellux://close-requested", null);
      return answer;
    };
    await appWindow.onCloseRequested(() => undefined);
    await flush();
    expect(bridge.calls.filter((c) => c.cmd === "plugin:window|destroy")).toHaveLength(1);
    expect(Object.keys(bridge.listeners["pellux://close-requested"] ?? {})).toEqual(["1"]);
  });

  it("fails when the host refuses the registration and stores nothing", async () => {
    const bridge = installFakeBridge();
    bridge.invoke = () => Promise.reject("event.listen not allowed");
    await expect(listen("x", () => undefined)).rejects.toBe("event.listen not allowed");
    expect(bridge.listeners).toEqual({});
  });
});

describe("close requests", () => {
  it.each([
    ["a handler that lets the close pass destroys the window", false, 1],
    ["a handler that prevents it keeps the window", true, 0],
  ])("%s", async (_label, prevent, destroys) => {
    const bridge = installFakeBridge({ "plugin:window|destroy": () => null });
    await appWindow.onCloseRequested(async (event) => {
      await flush();
      if (prevent) event.preventDefault();
    });
    bridge.__emit("pellux://close-requested", null);
    await flush();
    await flush();
    expect(bridge.calls.filter((c) => c.cmd === "plugin:window|destroy")).toHaveLength(destroys);
  });
});
