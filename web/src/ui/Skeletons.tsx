const placeholders = Array.from({ length: 8 }, (_, index) => index);

export function ProjectGridSkeleton() {
  return (
    <div
      className="grid gap-4"
      style={{ gridTemplateColumns: "repeat(auto-fill, minmax(280px, 1fr))" }}
      data-testid="project-grid-skeleton"
    >
      {placeholders.map((index) => (
        <div key={index} className="rounded-lg border p-2">
          <div className="aspect-[4/3] w-full animate-pulse rounded-md bg-muted" />
          <div className="mt-2 h-3 w-3/4 animate-pulse rounded bg-muted" />
          <div className="mt-1.5 h-3 w-1/2 animate-pulse rounded bg-muted" />
        </div>
      ))}
    </div>
  );
}

export function VideoGridSkeleton() {
  return (
    <div
      className="grid gap-3"
      style={{ gridTemplateColumns: "repeat(auto-fill, minmax(160px, 1fr))" }}
      data-testid="video-grid-skeleton"
    >
      {placeholders.map((index) => (
        <div key={index} className="rounded-lg border p-2">
          <div className="aspect-video w-full animate-pulse rounded-md bg-muted" />
          <div className="mt-2 h-3 w-3/4 animate-pulse rounded bg-muted" />
        </div>
      ))}
    </div>
  );
}
