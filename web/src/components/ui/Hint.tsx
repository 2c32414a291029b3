import * as Tooltip from "@radix-ui/react-tooltip";
import type { ReactElement } from "react";

/** The page's tooltip on an element: a button, a chip, a label, a part of a card. */
export function Hint({ text, children }: { text: string; children: ReactElement }) {
  return (
    <Tooltip.Root>
      <Tooltip.Trigger asChild>{children}</Tooltip.Trigger>
      <Tooltip.Portal>
        <HintContent text={text} />
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}

/** The tooltip's box, beside its trigger. */
export function HintContent({ text }: { text: string }) {
  return (
    <Tooltip.Content
      sideOffset={6}
      className={
        "z-50 max-w-md rounded-md border border-border bg-popover px-2 py-1 text-xs " +
        "whitespace-pre-wrap text-popover-foreground shadow-md select-none"
      }
    >
      {text}
    </Tooltip.Content>
  );
}
