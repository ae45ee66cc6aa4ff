import { m } from "framer-motion";
import { Pencil, Trash2 } from "lucide-react";
import type { Project } from "../api/records";
import { cn } from "../lib/cn";
import { gradientFor } from "../lib/gradient";
import { MoreOptionsMenu } from "./MoreOptionsMenu";
import { frameAspectClass, imageScaleClass, itemCount } from "./frame";

export interface ProjectCardProps {
  project: Project;
  aspectRatio?: string;
  thumbnailScale?: string;
  showCardInfo?: boolean;
  onClick: () => void;
  onRename: () => void;
  onDelete: () => void;
}

export function ProjectCard({
  project,
  aspectRatio = "wide",
  thumbnailScale = "fill",
  showCardInfo = true,
  onClick,
  onRename,
  onDelete,
}: ProjectCardProps) {
  const fit = thumbnailScale !== "fill";
  return (
    <m.div
      role="button"
      tabIndex={0}
      aria-label={project.name}
      className="group cursor-pointer rounded-lg border bg-card p-2 outline-none transition-colors hover:border-orange-500/40 focus-visible:ring-1 focus-visible:ring-orange-500"
      initial={{ opacity: 0, y: 4 }}
      animate={{ opacity: 1, y: 0 }}
      whileHover={{ y: -1 }}
      transition={{ duration: 0.15 }}
      onClick={onClick}
      onKeyDown={(event) => {
        // Keys on the More options button and its menu are theirs alone.
        if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
        event.preventDefault();
        onClick();
      }}
      data-testid="project-card"
    >
      <div className="relative">
        <div
          className={cn(
            "relative w-full overflow-hidden rounded-md",
            frameAspectClass(aspectRatio),
            gradientFor(project.id),
          )}
        >
          {project.photoUrl && (
            <img
              src={project.photoUrl}
              alt={project.name}
              className={cn(
                "absolute h-full w-full",
                imageScaleClass(thumbnailScale),
                fit && "inset-2 h-[calc(100%-1rem)] w-[calc(100%-1rem)]",
                !fit && "inset-0",
              )}
            />
          )}
          <div className="absolute inset-0 bg-gradient-to-t from-black/50 to-transparent" />
          <div dir="auto" className="absolute inset-x-2 bottom-2 truncate text-[12px] font-semibold text-white">
            {project.name}
          </div>
        </div>
        {/* Outside the clipped frame, so that the menu can open past its edge. */}
        <MoreOptionsMenu
          className="absolute right-1.5 top-1.5"
          iconSize={14}
          items={[
            { label: "Rename", icon: <Pencil size={12} />, onSelect: onRename },
            { label: "Delete", icon: <Trash2 size={12} />, onSelect: onDelete, destructive: true },
          ]}
        />
      </div>
      {showCardInfo && (
        <div className="mt-1.5 text-center text-[10px] text-muted-foreground">
          {itemCount(project._count?.videos ?? 0)}
        </div>
      )}
    </m.div>
  );
}
