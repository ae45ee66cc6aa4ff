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

// The masthead above one card: the sign-in screen, and what the page draws
// while the stored token is looked up, so the one turns into the other in place.
export function SignInFrame({ children, busy = false }: { children: ReactNode; busy?: boolean }) {
  return (
    <div className={cn("flex h-full w-full items-center justify-center bg-background text-foreground")}>
      <div className="flex w-full max-w-sm flex-col items-center gap-6 px-6">
        <Masthead />
        <div
          className="w-full rounded-xl border border-border bg-card p-6 text-card-foreground shadow-sm"
          aria-busy={busy || undefined}
        >
          {children}
        </div>
      </div>
    </div>
  );
}
