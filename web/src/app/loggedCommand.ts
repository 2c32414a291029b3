// Commands whose failure the user is not told about.

import type { Facilities } from "../shell/facilities";

/** Calls the command; a failure is only logged, after the prefix. */
export async function callLoggingFailure(
  facilities: Pick<Facilities, "invoke">,
  command: string,
  args: Record<string, unknown>,
  logPrefix: string,
) {
  const invoke = await facilities.invoke();
  if (!invoke) return;
  try {
    await invoke(command, args);
  } catch (failure) {
    console.error(logPrefix, failure);
  }
}
