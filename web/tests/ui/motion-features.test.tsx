import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { AnimatePresence, LazyMotion, m, MotionGlobalConfig } from "framer-motion";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { pageMotion } from "../../src/ui/motion-features";

// Each animation completes at once, so only what it ends on is looked at.
beforeEach(() => {
  MotionGlobalConfig.skipAnimations = true;
});
afterEach(() => {
  MotionGlobalConfig.skipAnimations = false;
  cleanup();
});

describe("the page's motion features", () => {
  it("lift an element while the pointer is over it and tell the hover callbacks", async () => {
    const onHoverStart = vi.fn();
    const onHoverEnd = vi.fn();
    render(
      <LazyMotion features={pageMotion} strict>
        <m.div data-testid="card" whileHover={{ y: -1 }} onHoverStart={onHoverStart} onHoverEnd={onHoverEnd} />
      </LazyMotion>,
    );
    const card = screen.getByTestId("card");
    fireEvent.pointerEnter(card);
    await waitFor(() => {
      expect(card.style.transform).toBe("translateY(-1px)");
      expect(onHoverStart).toHaveBeenCalledTimes(1);
    });
    fireEvent.pointerLeave(card);
    await waitFor(() => {
      expect(card.style.transform).toBe("none");
      expect(onHoverEnd).toHaveBeenCalledTimes(1);
    });
  });

  it("animate an element in, and out before it leaves the document", async () => {
    const finished: unknown[] = [];
    const shown = (open: boolean) => (
      <LazyMotion features={pageMotion} strict>
        <AnimatePresence>
          {open && (
            <m.div
              key="panel"
              data-testid="panel"
              initial={{ opacity: 0, scale: 0.95 }}
              animate={{ opacity: 1, scale: 1 }}
              exit={{ opacity: 0, scale: 0.95 }}
              onAnimationComplete={(definition) => finished.push(definition)}
            />
          )}
        </AnimatePresence>
      </LazyMotion>
    );
    const { rerender } = render(shown(true));
    await waitFor(() => {
      expect(finished).toEqual([{ opacity: 1, scale: 1 }]);
    });
    expect(screen.getByTestId("panel").style.opacity).toBe("1");
    rerender(shown(false));
    await waitFor(() => {
      expect(finished).toEqual([
        { opacity: 1, scale: 1 },
        { opacity: 0, scale: 0.95 },
      ]);
      expect(screen.queryByTestId("panel")).toBeNull();
    });
  });
});
