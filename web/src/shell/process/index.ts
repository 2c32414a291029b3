// Process control, loaded on first use. The page is granted the restart only.

import { invoke } from "../bridge";

/** Ends the program and starts it again. */
export async function relaunch(): Promise<void> {
  await invoke<null>("plugin:process|restart");
}

/** Ends the program with the exit code. */
export async function exit(code = 0): Promise<void> {
  await invoke<null>("plugin:process|exit", { code });
}
