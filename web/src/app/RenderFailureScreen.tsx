import { AlertTriangle, LogOut, Undo2 } from "lucide-react";
import type { AppStores } from "../features/stores-context";

export interface RenderFailureScreenProps {
  failureText: string;
  stores: Pick<AppStores, "session" | "library" | "view">;
  retry: () => void;
}

// Stands in for a screen that failed to draw: what went wrong, and a way
// back to a screen drawn afresh, or out of the session.
export function RenderFailureScreen({ failureText, stores, retry }: RenderFailureScreenProps) {
  const backToProjects = () => {
    stores.view.update({ activeView: "projects", dialog: null, accountMenuOpen: false, transfersOpen: false });
    void stores.library.openProject(null);
    retry();
  };
  const signOut = () => {
    void stores.session.signOut("user").finally(retry);
  };
  return (
    <div
      role="alert"
      className="flex h-full w-full items-center justify-center bg-background p-6 text-foreground"
      data-testid="render-failure"
    >
      <div className="flex max-w-md flex-col items-center gap-3 text-center">
        <div className="flex h-14 w-14 items-center justify-center rounded-xl border bg-muted text-destructive">
          <AlertTriangle size={22} />
        </div>
        <h1 className="text-[14px] font-medium">Something went wrong</h1>
        <p
          className="max-h-40 overflow-auto break-words text-[12px] text-muted-foreground"
          data-testid="render-failure-text"
        >
          {failureText}
        </p>
        <div className="mt-2 flex gap-2 text-[12px]">
          <button
            type="button"
            onClick={backToProjects}
            className="flex items-center gap-1.5 rounded-md bg-orange-500 px-3 py-1.5 font-medium text-white hover:bg-orange-600"
          >
            <Undo2 size={12} />
            Back to Projects
          </button>
          <button
            type="button"
            onClick={signOut}
            className="flex items-center gap-1.5 rounded-md border px-3 py-1.5 text-destructive hover:bg-destructive/10"
          >
            <LogOut size={12} />
            Sign Out
          </button>
        </div>
      </div>
    </div>
  );
}
