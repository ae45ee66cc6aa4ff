export { invoke, isInHost, type InvokeArgs, type EventMessage, type EventHandler } from "./bridge";
export {
  typedInvoke,
  type Invoke,
  type HostCall,
  type HostCommands,
  type CommandName,
  type CommandArgs,
  type CommandAnswer,
  type FileInfo,
  type DirEntry,
  type DownloadOutcome,
  type DownloadVerdict,
  type OpenedUploadFile,
  type UploadFileCheck,
  type ChunkReceipt,
} from "./commands";
export { listen, unlisten, type UnlistenFn } from "./event";
export { hostApiUrl } from "./config";
export * as dialog from "./dialog";
// Named appWindow so that importing it never shadows the global `window`.
export * as appWindow from "./window";
export * as opener from "./opener";
export * as app from "./app";
export type { CloseRequestedEvent, CloseRequestedHandler } from "./window";
export type { DialogFilter, OpenDialogOptions, SaveDialogOptions, MessageDialogOptions } from "./dialog";
