export { ProjectView, type ProjectTransferActions, type ProjectViewProps } from "./ProjectView";
export type { UploadSlot } from "./VideoArea";
export { ProjectSelectionSummary } from "./SelectionSummary";
export { createProjectViewStore, type ProjectViewDeps, type ProjectViewStore } from "./project-view-store";
