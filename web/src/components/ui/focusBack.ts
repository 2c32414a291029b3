// Where the keyboard focus goes when what held it goes away: a dialog that closes, a row that
// is deleted. Left alone, the web view puts it on the page's body, and the next Tab starts
// again at the title bar.

const focusable =
  'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), ' +
  'textarea:not([disabled]), [contenteditable="true"], [tabindex]:not([tabindex="-1"])';

/** Whether the element can take the focus now: still in the page, not disabled, not hidden. */
function canTakeFocus(element: HTMLElement | null | undefined): element is HTMLElement {
  if (!element || !element.isConnected || element === document.body) return false;
  if ((element as HTMLButtonElement).disabled) return false;
  return element.getClientRects().length > 0 || element.tabIndex >= 0;
}

/** The first control of the topmost dialog that is still open, if any. */
function controlOfOpenDialog(): HTMLElement | null {
  const dialogs = document.querySelectorAll<HTMLElement>('[role="dialog"], [role="alertdialog"]');
  const top = dialogs[dialogs.length - 1];
  return top?.querySelector<HTMLElement>(focusable) ?? null;
}

/** Puts the focus on the first of the candidates that can take it; returns whether it did. */
export function focusFirstOf(...candidates: (HTMLElement | null | undefined)[]): boolean {
  const target = candidates.find(canTakeFocus);
  if (!target) return false;
  target.focus({ preventScroll: true });
  return document.activeElement === target;
}

/**
 * After a dialog has closed: back to the control that opened it; when that is gone, to the
 * first control of a dialog still open beneath it; else to the fallback.
 */
export function focusBack(opener: HTMLElement | null, fallback?: HTMLElement | null) {
  focusFirstOf(opener, controlOfOpenDialog(), fallback);
}

/** The element that has the focus now, or null when it is the page's body. */
export function focusedElement(): HTMLElement | null {
  const active = document.activeElement;
  return active instanceof HTMLElement && active !== document.body ? active : null;
}
