import { SignInFrame } from "./SignInFrame";

// Drawn from the first frame, before the script has run (the entry page
// carries it) and while the stored token is looked up: the masthead alone,
// with room kept for the token form's card (its height). Without a card,
// border or shadow the engine draws it as fast as a bare page, so the window
// shows the page's own screen at once. With no token the card fills the
// room; with one the main screen takes over.
export function TokenLoadingScreen() {
  return (
    <SignInFrame>
      <div className="h-[258px] w-full" aria-busy="true" data-testid="token-loading" />
    </SignInFrame>
  );
}
