// The system's own dialogs: the file or folder picker and the message box.

import { invoke } from "./bridge";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  /** Pick folders instead of files. */
  directory?: boolean;
  multiple?: boolean;
  /** The folder (or file) the picker starts at. */
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** The chosen path (a list with `multiple`), or null when the user cancelled. */
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke("plugin:dialog|open", { options });
}

export type MessageKind = "info" | "warning" | "error";

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
}

/** Shows a message box; settles when the user has closed it. */
export async function message(text: string, options: MessageOptions = {}): Promise<void> {
  await invoke<null>("plugin:dialog|message", { message: text, ...options });
}
