// The classes of a scrolling box whose content animates (spinners, progress
// bars). Each frame of such an animation dirties the layout around it; held
// inside the box, neither that work nor the repaint it brings reaches the
// rest of the window. Drawn without compositing (no GPU), the engine would
// otherwise also repaint the box's scrollbars each frame, over a far wider
// area than theirs. The box takes its size from its place, never from its
// content.
export const animatedScrollBox = "[contain:strict]";
