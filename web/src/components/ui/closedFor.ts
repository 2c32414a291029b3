/**
 * The props of a button that is closed only for a while (during a check, a generation, a
 * download). It says so to assistive technology and ignores clicks, but keeps the keyboard focus:
 * the disabled attribute would push the focus out to the page's body. Style it with the
 * aria-disabled: variant.
 */
export function closedFor(closed: boolean, onClick: () => void) {
  return {
    "aria-disabled": closed || undefined,
    onClick: closed ? undefined : onClick,
  } as const;
}
