import * as Tooltip from "@radix-ui/react-tooltip";
import type { ButtonHTMLAttributes, ReactNode, Ref } from "react";

import { Hint } from "./Hint";

type IconButtonProps = ButtonHTMLAttributes<HTMLButtonElement> & {
  /** The tooltip, which is also the button's accessible name. */
  label: string;
  ref?: Ref<HTMLButtonElement>;
};

/**
 * A button that shows only an icon: its tooltip text is its name for assistive technology and
 * for tests, so it can be found by what it says. Other triggers (a pop-over's) may wrap it.
 */
export function IconButton({ label, children, type = "button", ...rest }: IconButtonProps) {
  return (
    <Hint text={label}>
      <button type={type} aria-label={label} {...rest}>
        {children}
      </button>
    </Hint>
  );
}

/** Tooltips share one provider at the page's root, with a short delay as on a desktop. */
export function TooltipProvider({ children }: { children: ReactNode }) {
  return <Tooltip.Provider delayDuration={300}>{children}</Tooltip.Provider>;
}
