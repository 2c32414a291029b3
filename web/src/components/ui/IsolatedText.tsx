import { withVisibleBidiControls } from "../../lib/bidiControls";

/**
 * A file, job or voice name as the page shows it: set apart from the text around it, with the
 * direction controls it holds written out, so that it reads as it is stored.
 */
export function IsolatedText({ text }: { text: string }) {
  return <bdi>{withVisibleBidiControls(text)}</bdi>;
}
