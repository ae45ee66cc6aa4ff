import { ArrowRight, ShieldCheck } from "lucide-react";
import { cn } from "../../lib/cn";
import type { DeviceSignInState } from "../../session";
import { TokenLogin } from "./TokenLogin";

export interface SignInChoicesProps {
  deviceSignInState: DeviceSignInState;
  login: (input: string, stillAsked: () => boolean) => Promise<string | null>;
  onBrowserSignIn: () => void;
}

// The token form and the browser sign-in, with the outcome of the last
// browser attempt under them.
export function SignInChoices({ deviceSignInState, login, onBrowserSignIn }: SignInChoicesProps) {
  return (
    <div className="flex flex-col gap-4">
      <p className="flex items-center gap-2 text-xs text-muted-foreground">
        <ShieldCheck size={14} className="shrink-0" />
        <span>
          {"Get your token from "}
          <span className="text-orange-500">Pellux</span>
          {" → Settings → API Keys"}
        </span>
      </p>
      <TokenLogin login={login} />
      <div className="flex items-center gap-3 text-xs text-muted-foreground">
        <span className="h-px flex-1 bg-border" />
        or
        <span className="h-px flex-1 bg-border" />
      </div>
      <button
        type="button"
        onClick={onBrowserSignIn}
        className={cn(
          "flex h-10 w-full items-center justify-center gap-1.5 rounded-md border border-border",
          "bg-secondary text-sm font-medium text-secondary-foreground transition-colors hover:bg-muted",
        )}
      >
        {"Sign in with browser "}
        <ArrowRight size={14} />
      </button>
      {deviceSignInState === "expired" && (
        <p className="text-center text-xs text-destructive">Code expired — please try again.</p>
      )}
      {deviceSignInState === "error" && (
        <p className="text-center text-xs text-amber-500">Browser login unavailable. Use a token instead.</p>
      )}
    </div>
  );
}
