import { SignInFrame } from "./SignInFrame";

// Drawn from the first frame while the stored token is looked up: the page's
// first paint waits for no native answer, and a blank window never shows.
// With no token the sign-in card fills in here; with one the main screen
// takes over.
export function TokenLoadingScreen() {
  return (
    <SignInFrame busy>
      <div className="flex flex-col gap-4" data-testid="token-loading">
        <div className="h-4 w-3/4 animate-pulse rounded bg-muted" />
        <div className="h-10 w-full animate-pulse rounded-md bg-muted" />
        <div className="h-10 w-full animate-pulse rounded-md bg-muted" />
        <div className="h-10 w-full animate-pulse rounded-md bg-muted" />
      </div>
    </SignInFrame>
  );
}
