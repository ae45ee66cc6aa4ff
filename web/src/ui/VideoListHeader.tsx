export function VideoListHeader({ videoCount, onSelectAll }: { videoCount: number; onSelectAll: () => void }) {
  return (
    <div
      className="flex h-10 shrink-0 items-center gap-2 border-b px-3 text-[11px] text-muted-foreground"
      data-testid="video-list-header"
    >
      <button
        type="button"
        aria-label="Select all"
        onClick={onSelectAll}
        className="h-4 w-4 rounded border hover:border-orange-500"
      />
      {videoCount} {videoCount === 1 ? "Asset" : "Assets"}
    </div>
  );
}
