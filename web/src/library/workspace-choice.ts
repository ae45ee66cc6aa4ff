import type { Workspace } from "../api/records";

// The stored workspace while the account still has it, else the first one;
// an empty list keeps the current choice.
export function chooseWorkspaceId(list: readonly Workspace[], storedId: string | null, currentId: string): string {
  if (list.some((workspace) => workspace.id === storedId)) return storedId ?? currentId;
  return list[0]?.id ?? currentId;
}
