import { domMin, extractEventInfo, Feature, frame, hover, type FeatureBundle, type VisualElement } from "framer-motion";

// `whileHover`, `onHoverStart` and `onHoverEnd`, as the library's own hover
// gesture gives them.
class HoverGesture extends Feature {
  // The bundle's type leaves a feature's argument unknown; the library hands
  // each feature the visual element of its element.
  constructor(node: unknown) {
    super(node as VisualElement);
  }

  mount() {
    const element: unknown = this.node.current;
    if (!(element instanceof Element)) return;
    this.unmount = hover(element, (_element, startEvent) => {
      this.handle(startEvent, true);
      return (endEvent) => {
        this.handle(endEvent, false);
      };
    });
  }

  unmount() {}

  private handle(event: PointerEvent, starts: boolean) {
    const { props, animationState } = this.node;
    if (props.whileHover) void animationState?.setActive("whileHover", starts);
    frame.postRender(() => {
      if (starts) props.onHoverStart?.(event, extractEventInfo(event));
      else props.onHoverEnd?.(event, extractEventInfo(event));
    });
  }
}

// The motion the page draws: the DOM renderer, enter and exit animations, and
// hover. Press, focus and in-view gestures, layout animation and drag are left
// out: no element of the page asks for them.
export const pageMotion: FeatureBundle = { ...domMin, hover: { Feature: HoverGesture } };
