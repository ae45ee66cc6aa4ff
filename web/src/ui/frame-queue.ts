// Work handed out one task per animation frame, in the order it came, so
// that no frame carries more than one task. A task cancelled before its turn
// never runs; one that throws is reported and does not hold up the rest.
export class FrameQueue {
  private readonly tasks: (() => void)[] = [];
  private frame: number | null = null;

  enqueue(task: () => void): () => void {
    const entry = () => {
      task();
    };
    this.tasks.push(entry);
    this.schedule();
    return () => {
      const at = this.tasks.indexOf(entry);
      if (at >= 0) this.tasks.splice(at, 1);
    };
  }

  private schedule(): void {
    if (this.frame !== null || this.tasks.length === 0) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = null;
      try {
        this.tasks.shift()?.();
      } catch (failure) {
        console.error("A drawing task failed:", failure);
      } finally {
        this.schedule();
      }
    });
  }
}
