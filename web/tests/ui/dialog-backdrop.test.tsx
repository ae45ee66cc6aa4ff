import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { LazyMotion } from "framer-motion";
import { afterEach, describe, expect, it } from "vitest";
import { DialogBackdrop } from "../../src/ui/Dialog";
import { pageMotion } from "../../src/ui/motion-features";

afterEach(cleanup);

// The style sheet keys the screen's own softening (without compositing) to
// this mark, so it must turn as soon as the layer starts to leave.
describe("a dialog's backdrop", () => {
  it("says it is shown while open, and leaving from the start of its fade-out to its end", async () => {
    const at = (open: boolean) => (
      <LazyMotion features={pageMotion} strict>
        <DialogBackdrop open={open} onClose={() => undefined} testId="backdrop">
          <p>card</p>
        </DialogBackdrop>
      </LazyMotion>
    );
    const { rerender } = render(at(true));
    expect(screen.getByTestId("backdrop").dataset.backdrop).toBe("shown");
    act(() => {
      rerender(at(false));
    });
    expect(screen.getByTestId("backdrop").dataset.backdrop).toBe("leaving");
    await waitFor(() => {
      expect(screen.queryByTestId("backdrop")).toBeNull();
    });
  });
});
