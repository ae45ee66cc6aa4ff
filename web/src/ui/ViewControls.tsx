import {
  ChevronDown,
  Filter,
  GanttChart,
  Image,
  Info,
  LayoutGrid,
  List,
  Maximize,
  Minimize,
  Square,
} from "lucide-react";
import type { ReactNode } from "react";
import { cn } from "../lib/cn";
import type { ViewOptions } from "../settings/settings-store";
import { HoverMenu } from "./HoverMenu";

export type CardOptions = Omit<ViewOptions, "theme" | "showSidebar">;

export interface ViewControlsProps extends CardOptions {
  viewMode: string;
  filtersOpen: boolean;
  onViewMode: (mode: "grid" | "list") => void;
  onCardOptions: (patch: Partial<CardOptions>) => void;
  onToggleFilters: () => void;
}

function ControlButton({
  title,
  active,
  onClick,
  children,
}: {
  title: string;
  active: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      title={title}
      aria-pressed={active}
      onClick={onClick}
      className={cn(
        "flex h-7 w-7 items-center justify-center rounded-md text-[11px] text-muted-foreground hover:text-foreground",
        active && "bg-background text-orange-500 shadow-sm hover:text-orange-500",
      )}
    >
      {children}
    </button>
  );
}

const Divider = () => <div className="mx-1 h-4 w-px bg-border" />;

const Outline = ({ ratio }: { ratio: "wide" | "portrait" }) => (
  <span
    className={cn("block rounded-[2px] border-[1.5px] border-current", ratio === "wide" ? "h-[9px] w-4" : "h-4 w-3")}
  />
);

export function ViewControls(props: ViewControlsProps) {
  const { onCardOptions } = props;
  const toggles: {
    title: string;
    key: "showCardInfo" | "showThumbnails" | "showStatus" | "showScribing";
    icon: ReactNode;
  }[] = [
    { title: "Toggle Info", key: "showCardInfo", icon: <Info size={13} /> },
    { title: "Toggle Thumbnails", key: "showThumbnails", icon: <Image size={13} /> },
    { title: "Toggle Status", key: "showStatus", icon: <span className="block h-2 w-2 rounded-full bg-current" /> },
    { title: "Toggle Scrub Preview", key: "showScribing", icon: <GanttChart size={13} /> },
  ];
  return (
    <div className="flex items-center" data-testid="view-controls">
      <ControlButton
        title="Grid View"
        active={props.viewMode === "grid"}
        onClick={() => {
          props.onViewMode("grid");
        }}
      >
        <LayoutGrid size={13} />
      </ControlButton>
      <ControlButton
        title="List View"
        active={props.viewMode === "list"}
        onClick={() => {
          props.onViewMode("list");
        }}
      >
        <List size={13} />
      </ControlButton>
      <Divider />
      {(["S", "M", "L"] as const).map((size) => (
        <ControlButton
          key={size}
          title={size}
          active={props.cardSize === size}
          onClick={() => {
            onCardOptions({ cardSize: size });
          }}
        >
          {size}
        </ControlButton>
      ))}
      <Divider />
      <ControlButton
        title="Wide"
        active={props.aspectRatio === "wide"}
        onClick={() => {
          onCardOptions({ aspectRatio: "wide" });
        }}
      >
        <Outline ratio="wide" />
      </ControlButton>
      <ControlButton
        title="Square"
        active={props.aspectRatio === "square"}
        onClick={() => {
          onCardOptions({ aspectRatio: "square" });
        }}
      >
        <Square size={13} />
      </ControlButton>
      <ControlButton
        title="Portrait"
        active={props.aspectRatio === "portrait"}
        onClick={() => {
          onCardOptions({ aspectRatio: "portrait" });
        }}
      >
        <Outline ratio="portrait" />
      </ControlButton>
      <Divider />
      <ControlButton
        title="Fill"
        active={props.thumbnailScale === "fill"}
        onClick={() => {
          onCardOptions({ thumbnailScale: "fill" });
        }}
      >
        <Maximize size={13} />
      </ControlButton>
      <ControlButton
        title="Fit"
        active={props.thumbnailScale === "fit"}
        onClick={() => {
          onCardOptions({ thumbnailScale: "fit" });
        }}
      >
        <Minimize size={13} />
      </ControlButton>
      <Divider />
      {toggles.map(({ title, key, icon }) => (
        <ControlButton
          key={key}
          title={title}
          active={props[key]}
          onClick={() => {
            onCardOptions({ [key]: !props[key] });
          }}
        >
          {icon}
        </ControlButton>
      ))}
      <Divider />
      <button
        type="button"
        title="Filters"
        onClick={props.onToggleFilters}
        className={cn(
          "flex h-7 items-center gap-1 rounded-md px-2 text-[11px] text-muted-foreground hover:text-foreground",
          props.filtersOpen && "bg-background text-orange-500 shadow-sm",
        )}
      >
        <Filter size={12} />
        <ChevronDown size={12} className={cn("transition-transform", props.filtersOpen && "rotate-180")} />
      </button>
    </div>
  );
}

const capitalised = (text: string): string => text.charAt(0).toUpperCase() + text.slice(1);

// A "Label: value" button whose menu of choices shows while hovered.
export function HoverChoice({
  label,
  value,
  choices,
  onChoose,
}: {
  label: string;
  value: string;
  choices: readonly string[];
  onChoose: (choice: string) => void;
}) {
  return (
    <HoverMenu
      buttonClassName="flex h-7 items-center gap-1 rounded-md border px-2 text-[11px] text-muted-foreground hover:text-foreground"
      button={
        <>
          {label}: {capitalised(value)}
          <ChevronDown size={11} />
        </>
      }
      panelClassName="absolute left-0 top-full z-[100] min-w-[8rem] pt-1"
    >
      <div className="rounded-md border bg-popover p-1 shadow-strong">
        {choices.map((choice) => (
          <button
            type="button"
            key={choice}
            onClick={() => {
              onChoose(choice);
            }}
            className={cn(
              "block w-full rounded px-2 py-1 text-left text-[11px] hover:bg-muted",
              choice === value && "bg-orange-500/10 text-orange-500",
            )}
          >
            {capitalised(choice)}
          </button>
        ))}
      </div>
    </HoverMenu>
  );
}

export function FilterRow({
  statusChoices,
  status,
  onStatus,
  sortOrder,
  onSortOrder,
}: {
  statusChoices: readonly string[];
  status: string;
  onStatus: (s: string) => void;
  sortOrder: string;
  onSortOrder: (s: string) => void;
}) {
  return (
    <div className="flex items-center gap-2" data-testid="filter-row">
      <HoverChoice label="Status" value={status} choices={statusChoices} onChoose={onStatus} />
      <HoverChoice label="Sort" value={sortOrder} choices={["newest", "oldest", "name"]} onChoose={onSortOrder} />
    </div>
  );
}
