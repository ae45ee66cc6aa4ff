import { callBridge } from "./bridge";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export type MessageKind = "info" | "warning" | "error";

export interface MessageDialogOptions {
  title?: string;
  kind?: MessageKind;
  okLabel?: string;
  cancelLabel?: string;
}

/** A folder or file picker: one path, several paths, or null when cancelled. */
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return callBridge("plugin:dialog|open", { ...options });
}

/** A save picker: the chosen path, or null when cancelled. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return callBridge("plugin:dialog|save", { ...options });
}

/** A message box; answers the label of the button that was pressed. */
export function message(text: string, options: MessageDialogOptions = {}): Promise<string> {
  return callBridge("plugin:dialog|message", { message: text, ...options });
}
