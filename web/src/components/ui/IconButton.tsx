import * as Tooltip from "@radix-ui/react-tooltip";
import type { ButtonHTMLAttributes, ReactNode, Ref } from "react";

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
    <Tooltip.Root>
      <Tooltip.Trigger asChild>
        <button type={type} aria-label={label} {...rest}>
          {children}
        </button>
      </Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content
          sideOffset={6}
          className="z-50 rounded-md border border-border bg-popover px-2 py-1 text-xs text-popover-foreground shadow-md select-none"
        >
          {label}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}

/** Tooltips share one provider at the page's root, with a short delay as on a desktop. */
export function TooltipProvider({ children }: { children: ReactNode }) {
  return <Tooltip.Provider delayDuration={300}>{children}</Tooltip.Provider>;
}
