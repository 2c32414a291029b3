import { useEffect, type RefObject } from "react";

import { focusedElement } from "./focusBack";

const controls = 'button:not([disabled]), input:not([disabled]), [tabindex]:not([tabindex="-1"])';

/**
 * When the view inside the container changes (its key) and the control that held the focus went
 * with the old view, the focus goes to the new view's first control, or to the container itself
 * when it has none, rather than staying lost on the page's body.
 */
export function useFocusRescue(container: RefObject<HTMLElement | null>, key: unknown) {
  useEffect(() => {
    const root = container.current;
    if (!root || focusedElement()) return;
    (root.querySelector<HTMLElement>(controls) ?? root).focus({ preventScroll: true });
  }, [container, key]);
}
