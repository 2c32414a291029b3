// Commands whose failure the user is not told about.

import type { Commands, Facilities } from "../shell/facilities";

/** Makes the call with the program's commands; a failure is only logged, after the prefix. */
export async function callLoggingFailure(
  facilities: Pick<Facilities, "commands">,
  call: (commands: Commands) => Promise<unknown>,
  logPrefix: string,
) {
  const commands = await facilities.commands();
  if (!commands) return;
  try {
    await call(commands);
  } catch (failure) {
    console.error(logPrefix, failure);
  }
}
