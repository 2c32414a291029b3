// The page's only road to the program: the bridge that the shell puts on window.__shell
// before any of the page's scripts run. Everything else of the page goes through here.

/** What a listener receives: the event's name, its serial number and its JSON payload. */
export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => void;

/** Named arguments of a call, or raw bytes. */
export type InvokeArgs = Record<string, unknown> | ArrayBuffer | Uint8Array;

interface ShellBridge {
  invoke(command: string, args?: InvokeArgs): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent<unknown>) => void): Promise<UnlistenFn>;
  assetUrl(path: string): string;
}

declare global {
  interface Window {
    __shell?: ShellBridge;
  }
}

const missingBridge = "the shell bridge is not available";

function bridge(): ShellBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__shell;
}

/**
 * Calls a program command or a shell operation ("plugin:window|minimize"). Fulfilled with the
 * JSON result; rejected with the plain failure text.
 */
export function invoke<T>(command: string, args: InvokeArgs = {}): Promise<T> {
  const shell = bridge();
  if (!shell) return Promise.reject(missingBridge);
  return shell.invoke(command, args) as Promise<T>;
}

/** Listens to a named event; resolves, once registered, to the function that stops it. */
export function listen<T>(
  event: string,
  handler: (event: ShellEvent<T>) => void,
): Promise<UnlistenFn> {
  const shell = bridge();
  if (!shell) return Promise.reject(missingBridge);
  return shell.listen(event, handler as (event: ShellEvent<unknown>) => void);
}

/**
 * The URL under which the page may load a file: the asset origin, "/", and the whole path
 * percent-encoded as one component. Only files inside the shell's asset scope load.
 */
export function assetUrl(path: string): string {
  const shell = bridge();
  if (!shell) throw new Error(missingBridge);
  return shell.assetUrl(path);
}
