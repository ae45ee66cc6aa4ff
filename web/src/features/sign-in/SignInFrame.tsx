import { Download } from "lucide-react";
import type { ReactNode } from "react";
import { cn } from "../../lib/cn";

function Masthead() {
  return (
    <div className="flex flex-col items-center gap-3 text-center">
      <div className="flex h-12 w-12 items-center justify-center rounded-xl bg-orange-500">
        <Download size={22} strokeWidth={3} className="text-white" />
      </div>
      <h1 className="text-xl font-semibold">Pellux Desktop</h1>
      <p className="text-sm text-muted-foreground">Upload & download video assets</p>
    </div>
  );
}

// The masthead with what goes under it: the sign-in card, or the room kept
// for it while the stored token is looked up, so nothing moves when it comes.
export function SignInFrame({ children }: { children: ReactNode }) {
  return (
    <div className={cn("flex h-full w-full items-center justify-center bg-background text-foreground")}>
      <div className="flex w-full max-w-sm flex-col items-center gap-6 px-6">
        <Masthead />
        {children}
      </div>
    </div>
  );
}

export function SignInCard({ children }: { children: ReactNode }) {
  return (
    <div
      className="w-full rounded-xl border border-border bg-card p-6 text-card-foreground shadow-sm"
      data-testid="sign-in-card"
    >
      {children}
    </div>
  );
}
