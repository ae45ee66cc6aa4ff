import { Component, type ErrorInfo, type ReactNode } from "react";
import { errorText } from "../lib/failure-text";

export interface RenderFailureBoundaryProps {
  children: ReactNode;
  // What stands in for the children once one of them failed to draw; `retry`
  // draws them again.
  fallback: (failureText: string, retry: () => void) => ReactNode;
}

interface Caught {
  failure: { text: string } | null;
}

// Without a boundary React takes the whole page down with a failed draw, and
// the window stays empty, with no way to sign out.
export class RenderFailureBoundary extends Component<RenderFailureBoundaryProps, Caught> {
  override state: Caught = { failure: null };

  static getDerivedStateFromError(failure: unknown): Caught {
    return { failure: { text: errorText(failure) || String(failure) } };
  }

  override componentDidCatch(failure: unknown, info: ErrorInfo): void {
    console.error("The page failed to draw:", failure, info.componentStack);
  }

  private readonly retry = () => {
    this.setState({ failure: null });
  };

  override render(): ReactNode {
    const { failure } = this.state;
    return failure === null ? this.props.children : this.props.fallback(failure.text, this.retry);
  }
}
