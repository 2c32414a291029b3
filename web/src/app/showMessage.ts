// Telling the user something that needs an answer before the page goes on.

import type { Facilities } from "../shell/facilities";

/**
 * Shows the text in the system's message box and settles when the box is closed. Where the box
 * cannot be shown the browser's alert shows the text instead.
 */
export async function showMessage(
  facilities: Pick<Facilities, "message">,
  text: string,
  title = "Thông báo",
): Promise<void> {
  const message = await facilities.message();
  try {
    if (message) return await message(text, { title, kind: "info" });
  } catch {
    // Refused by the shell: fall back to the alert below.
  }
  window.alert(text);
}
