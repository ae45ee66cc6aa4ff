import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FrameQueue } from "../../src/ui/frame-queue";

describe("FrameQueue", () => {
  let frames: FrameRequestCallback[];
  const nextFrame = () => {
    const due = frames;
    frames = [];
    for (const callback of due) callback(0);
  };
  beforeEach(() => {
    frames = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it("runs one task per frame, in the order they came, skipping cancelled ones", () => {
    const queue = new FrameQueue();
    const ran: string[] = [];
    queue.enqueue(() => ran.push("a"));
    const cancelB = queue.enqueue(() => ran.push("b"));
    queue.enqueue(() => ran.push("c"));
    expect(frames).toHaveLength(1);
    nextFrame();
    expect(ran).toEqual(["a"]);
    cancelB();
    nextFrame();
    expect(ran).toEqual(["a", "c"]);
    nextFrame();
    expect(frames).toHaveLength(0);
    queue.enqueue(() => ran.push("d"));
    nextFrame();
    expect(ran).toEqual(["a", "c", "d"]);
  });

  it("reports a task that throws and still runs the ones after it", () => {
    const queue = new FrameQueue();
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const ran: string[] = [];
    queue.enqueue(() => {
      throw new Error("draw failed");
    });
    queue.enqueue(() => ran.push("b"));
    nextFrame();
    expect(errors).toHaveBeenCalledWith("A drawing task failed:", expect.objectContaining({ message: "draw failed" }));
    nextFrame();
    expect(ran).toEqual(["b"]);
    errors.mockRestore();
  });
});
