import { ArrowLeftRight, ChevronDown, Download, ExternalLink, Monitor, Moon, Sun } from "lucide-react";
import type { CSSProperties, ReactNode } from "react";
import { cn } from "../../lib/cn";
import { HoverMenu } from "../../ui/HoverMenu";

// The window is dragged by the header; its controls must stay clickable.
const dragRegion = { WebkitAppRegion: "drag" } as CSSProperties;
const noDragRegion = { WebkitAppRegion: "no-drag" } as CSSProperties;

function ThemeIcon({ theme, size }: { theme: string; size: number }) {
  return theme === "light" ? <Sun size={size} /> : theme === "dark" ? <Moon size={size} /> : <Monitor size={size} />;
}

export interface HeaderProps {
  projectName: string | null;
  onProjects: () => void;
  theme: string;
  onTheme: (theme: string) => void;
  onOpenWeb: () => void;
  transferring: boolean;
  onTransfers: () => void;
  accountMenu: ReactNode;
}

const Divider = () => <div className="mx-2 h-5 w-px bg-border" />;

export function Header(props: HeaderProps) {
  return (
    <header
      className="relative z-[110] flex h-[52px] shrink-0 items-center justify-between border-b bg-background/95 px-4 backdrop-blur-[12px]"
      style={dragRegion}
    >
      <div className="flex min-w-0 items-center gap-3" style={noDragRegion}>
        <div className="flex h-7 w-7 items-center justify-center rounded-md bg-[#f97316]">
          <Download size={14} strokeWidth={3} className="text-white" />
        </div>
        <button
          type="button"
          onClick={props.onProjects}
          className={cn(
            "text-[13px] font-medium",
            props.projectName === null ? "text-foreground" : "text-muted-foreground",
          )}
        >
          Projects
        </button>
        {props.projectName !== null && (
          <>
            <span className="text-muted-foreground/50">/</span>
            <span dir="auto" className="truncate text-[13px] font-medium" data-testid="breadcrumb-project">
              {props.projectName}
            </span>
          </>
        )}
      </div>
      <div className="flex items-center" style={noDragRegion}>
        <AppearanceMenu theme={props.theme} onTheme={props.onTheme} />
        <Divider />
        <button
          type="button"
          onClick={props.onOpenWeb}
          className="flex items-center gap-1.5 text-[11px] text-muted-foreground hover:text-foreground"
        >
          <ExternalLink size={12} />
          Open on Web
        </button>
        <Divider />
        <button
          type="button"
          onClick={props.onTransfers}
          data-testid="transfers-button"
          data-active={props.transferring}
          className={cn(
            "flex items-center gap-1.5 rounded-full border px-2 py-0.5 text-[11px]",
            props.transferring ? "border-orange-500 text-orange-500" : "text-muted-foreground",
          )}
        >
          <span
            className={cn(
              "flex h-5 w-5 items-center justify-center rounded-full",
              props.transferring ? "animate-spin-slow bg-orange-500 text-white shadow-[0_0_8px_#f97316]" : "bg-muted",
            )}
          >
            <ArrowLeftRight size={11} />
          </span>
          Transfers
        </button>
        <Divider />
        {props.accountMenu}
      </div>
    </header>
  );
}

function AppearanceMenu({ theme, onTheme }: { theme: string; onTheme: (theme: string) => void }) {
  return (
    <HoverMenu
      buttonClassName="flex items-center gap-1.5 text-[11px] text-muted-foreground hover:text-foreground"
      button={
        <>
          <ThemeIcon theme={theme} size={12} />
          Appearance
          <ChevronDown size={11} />
        </>
      }
      panelClassName="absolute right-0 top-full z-[100] w-32 pt-2"
    >
      <div className="shadow-strong rounded-md border bg-popover p-1">
        {["light", "dark", "system"].map((choice) => (
          <button
            type="button"
            key={choice}
            onClick={() => {
              onTheme(choice);
            }}
            className={cn(
              "flex w-full items-center gap-2 rounded px-2 py-1 text-[11px] hover:bg-muted",
              choice === theme && "bg-orange-500/10 text-orange-500",
            )}
          >
            <ThemeIcon theme={choice} size={10} />
            {choice.charAt(0).toUpperCase() + choice.slice(1)}
          </button>
        ))}
      </div>
    </HoverMenu>
  );
}
