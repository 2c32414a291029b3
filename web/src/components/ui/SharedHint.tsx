import * as Tooltip from "@radix-ui/react-tooltip";
import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type FocusEvent,
  type PointerEvent,
} from "react";

import { HintContent } from "./Hint";

/** How long the pointer rests on an element before its tooltip shows, as the page's others. */
const restMs = 300;

/** The attribute that gives an element of the area its tooltip. */
export const hintAttribute = "data-hint";

/** The handlers that the area under a shared tooltip carries. */
export type SharedHintHandlers = ReturnType<typeof useSharedHint>["handlers"];

interface Shown {
  text: string;
  place: DOMRect;
}

const hinted = (target: EventTarget | null) =>
  target instanceof Element ? target.closest<HTMLElement>(`[${hintAttribute}]`) : null;

/**
 * One tooltip for every element of an area that carries a `data-hint`: shown when the pointer
 * rests on one or the keyboard brings the focus to it, gone when it leaves, at a click, a scroll
 * or Escape. A long list thus makes no tooltip per row, only the one in use. Gives the area's
 * handlers and the tooltip to render.
 */
export function useSharedHint() {
  const [shown, setShown] = useState<Shown | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const over = useRef<HTMLElement | null>(null);
  const pointerDown = useRef(false);

  const hide = useCallback(() => {
    clearTimeout(timer.current);
    over.current = null;
    setShown(null);
  }, []);
  useEffect(() => () => clearTimeout(timer.current), []);

  // The same handlers at every render, so that the area they watch need not render with it.
  const handlers = useMemo(() => {
    const showSoon = (element: HTMLElement, delay: number) => {
      clearTimeout(timer.current);
      over.current = element;
      timer.current = setTimeout(() => {
        if (element.isConnected)
          setShown({ text: element.getAttribute(hintAttribute)!, place: element.getBoundingClientRect() });
      }, delay);
    };
    return {
      onPointerOver: (event: PointerEvent) => {
        const element = hinted(event.target);
        if (element === over.current) return;
        hide();
        if (element) showSoon(element, restMs);
      },
      onPointerLeave: hide,
      onPointerDown: () => {
        pointerDown.current = true;
        hide();
      },
      onPointerUp: () => (pointerDown.current = false),
      // A focus that a click brings shows nothing, as with the page's other tooltips.
      onFocus: (event: FocusEvent) => {
        const element = hinted(event.target);
        if (element === event.target && !pointerDown.current) showSoon(element, 0);
      },
      onBlur: hide,
      // Each frame of a scroll: nothing to do unless a tooltip is shown or about to be.
      onScroll: () => over.current && hide(),
      onKeyDown: (event: { key: string }) => event.key === "Escape" && hide(),
    };
  }, [hide]);

  // The trigger is a box laid over the element, so the tooltip sits beside it as a tooltip of
  // its own would.
  const hint = shown && (
    <Tooltip.Root open onOpenChange={(open) => !open && hide()}>
      <Tooltip.Trigger asChild>
        <span
          aria-hidden
          className="pointer-events-none fixed"
          style={{
            left: shown.place.left,
            top: shown.place.top,
            width: shown.place.width,
            height: shown.place.height,
          }}
        />
      </Tooltip.Trigger>
      <Tooltip.Portal>
        <HintContent text={shown.text} />
      </Tooltip.Portal>
    </Tooltip.Root>
  );
  return { handlers, hint };
}
