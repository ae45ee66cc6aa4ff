// The columns of the project's list view, shared by the upload rows and the
// video rows so that names and sizes line up: check box, tile, name, size,
// status (room for an upload's bar and its "Paused 100%" pill) and actions
// (an upload's two buttons).
export const listColumns = "grid grid-cols-[20px_32px_1fr_90px_150px_52px] items-center gap-2";
