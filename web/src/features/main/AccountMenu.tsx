import { Building2, CheckCircle2, ChevronDown, LogOut } from "lucide-react";
import { useRef } from "react";
import type { Workspace } from "../../api/records";
import { cn } from "../../lib/cn";
import { gradientFor } from "../../lib/gradient";

export interface AccountUser {
  id: string;
  name: string;
  email: string;
  photoUrl?: string | null;
}

export interface AccountMenuProps {
  open: boolean;
  onToggle: () => void;
  onClose: () => void;
  user: AccountUser | null;
  workspaces: Workspace[];
  workspaceId: string;
  onWorkspace: (id: string) => void;
  onSignOut: () => void;
}

const firstLetter = (...texts: (string | undefined)[]): string =>
  (texts.find((text) => text !== undefined && text !== "") ?? "U").charAt(0).toUpperCase();

function Avatar({ user, size, gradientKey }: { user: AccountUser | null; size: number; gradientKey: string }) {
  if (user?.photoUrl) {
    return (
      <img
        src={user.photoUrl}
        alt={`${user.name}'s avatar`}
        className="rounded-full object-cover"
        style={{ width: size, height: size }}
      />
    );
  }
  return (
    <span
      className={cn("flex items-center justify-center rounded-full font-semibold text-white", gradientFor(gradientKey))}
      style={{ width: size, height: size, fontSize: size * 0.42 }}
    >
      {firstLetter(user?.name, user?.email)}
    </span>
  );
}

const workspaceName = (workspace: Workspace): string => workspace.displayName || workspace.name || "";

// Escape closes the popover and gives the focus back to its button.
export function AccountMenu(props: AccountMenuProps) {
  const { user } = props;
  const button = useRef<HTMLButtonElement>(null);
  return (
    <div
      className="relative"
      onKeyDown={(event) => {
        if (event.key !== "Escape" || !props.open) return;
        props.onClose();
        button.current?.focus();
      }}
    >
      <button
        ref={button}
        type="button"
        aria-expanded={props.open}
        onClick={props.onToggle}
        data-testid="account-button"
        className="flex items-center gap-1 rounded-full border p-0.5 pr-1.5"
      >
        <Avatar user={user} size={24} gradientKey={user?.id || user?.email || "default"} />
        <ChevronDown size={11} className="text-muted-foreground" />
      </button>
      {props.open && (
        <>
          <div className="fixed inset-0 z-[90]" onMouseDown={props.onClose} />
          <div
            className="shadow-strong absolute right-0 top-full z-[100] mt-2 w-72 rounded-xl border bg-popover text-popover-foreground"
            data-testid="account-menu"
          >
            <div className="flex items-center gap-3 border-b p-4">
              {user === null ? (
                <div className="h-12 w-full animate-pulse rounded-md bg-muted" />
              ) : (
                <>
                  <Avatar user={user} size={48} gradientKey={user.id || user.email} />
                  <div className="min-w-0">
                    <div dir="auto" className="truncate text-[13px] font-semibold">
                      {user.name || "Pellux User"}
                    </div>
                    <div dir="auto" className="truncate text-[11px] text-muted-foreground">
                      {user.email || "No email associated"}
                    </div>
                  </div>
                </>
              )}
            </div>
            <div className="max-h-72 overflow-auto border-b p-2">
              <div className="mb-1 flex items-center justify-between px-2 text-[10px] font-semibold uppercase tracking-wider text-muted-foreground">
                Your Workspaces
                <span className="rounded bg-muted px-1.5 text-[9px]">{props.workspaces.length}</span>
              </div>
              {props.workspaces.length === 0 ? (
                <div className="m-2 flex items-center gap-2 rounded-md border border-dashed p-3 text-[11px] italic text-muted-foreground">
                  <Building2 size={14} />
                  No workspaces found
                </div>
              ) : (
                props.workspaces.map((workspace) => {
                  const current = workspace.id === props.workspaceId;
                  return (
                    <button
                      type="button"
                      key={workspace.id}
                      onClick={() => {
                        props.onWorkspace(workspace.id);
                      }}
                      className={cn(
                        "flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left hover:bg-muted",
                        current && "bg-orange-500/10 text-orange-500",
                      )}
                    >
                      <span
                        className={cn(
                          "flex h-7 w-7 items-center justify-center rounded-md bg-muted text-[11px] font-semibold",
                          current && "bg-orange-500 text-white",
                        )}
                      >
                        {workspaceName(workspace).charAt(0).toUpperCase()}
                      </span>
                      <span className="min-w-0 flex-1">
                        <span dir="auto" className="block truncate text-[12px] font-medium">
                          {workspaceName(workspace)}
                        </span>
                        <span className="block text-[9px] uppercase tracking-wider text-muted-foreground">
                          Workspace
                        </span>
                      </span>
                      {current && <CheckCircle2 size={14} />}
                    </button>
                  );
                })
              )}
            </div>
            <button
              type="button"
              onClick={props.onSignOut}
              className="flex w-full items-center gap-2 p-3 text-left text-destructive hover:bg-destructive/10"
              data-testid="sign-out"
            >
              <LogOut size={14} />
              <span>
                <span className="block text-[12px] font-medium">Sign Out</span>
                <span className="block text-[9px] uppercase tracking-wider opacity-70">Terminate Session</span>
              </span>
            </button>
          </div>
        </>
      )}
    </div>
  );
}
