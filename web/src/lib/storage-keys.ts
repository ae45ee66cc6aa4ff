// Every local-storage key of the page, in one place so that the stores that
// share them cannot drift apart.
export const storageKeys = {
  apiUrl: "pellux_api_url",
  workspaceId: "pellux_workspace_id",
  downloadPath: "pellux_download_path",
  askDownloadPath: "pellux_ask_download_path",
  conflictStrategy: "pellux_conflict_strategy",
  theme: "pellux_theme",
  cardSize: "pellux_card_size",
  aspectRatio: "pellux_aspect_ratio",
  thumbnailScale: "pellux_thumbnail_scale",
  showCardInfo: "pellux_show_card_info",
  showThumbnails: "pellux_show_thumbnails",
  showStatus: "pellux_show_status",
  showScribing: "pellux_show_scribing",
  showSidebar: "pellux_show_sidebar",
} as const;
