import * as Tooltip from "@radix-ui/react-tooltip";
import type { ButtonHTMLAttributes, ReactNode, Ref } from "react";

import { Hint } from "./Hint";
import { hintAttribute } from "./SharedHint";

type IconButtonProps = ButtonHTMLAttributes<HTMLButtonElement> & {
  /** The tooltip, which is also the button's accessible name. */
  label: string;
  /** Whether the tooltip is the button's own; else the area's shared one shows it. */
  ownHint?: boolean;
  ref?: Ref<HTMLButtonElement>;
};

/**
 * A button that shows only an icon: its tooltip text is its name for assistive technology and
 * for tests, so it can be found by what it says. Other triggers (a pop-over's) may wrap it.
 */
export function IconButton({ label, ownHint = true, children, type = "button", ...rest }: IconButtonProps) {
  if (!ownHint) {
    return (
      <button type={type} aria-label={label} {...{ [hintAttribute]: label }} {...rest}>
        {children}
      </button>
    );
  }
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
