import * as Select from "@radix-ui/react-select";
import { ChevronDown } from "lucide-react";
import { useState, type ReactNode } from "react";

// The drop-downs of the page: a closed box that shows the chosen item, and its list.
const dropDownTrigger =
  "flex w-full items-center justify-between gap-2 rounded-md border border-border bg-input " +
  "px-3 text-left text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring";
const dropDownContent =
  "z-50 max-h-[var(--radix-select-content-available-height)] " +
  "min-w-[var(--radix-select-trigger-width)] max-w-[var(--radix-select-content-available-width)] " +
  "overflow-hidden rounded-md border border-border " +
  "bg-popover text-popover-foreground shadow-lg";
/** The look of one item of a drop-down's list. */
export const dropDownItem =
  "flex cursor-pointer items-center gap-2 rounded px-2 py-1.5 text-sm outline-none " +
  "select-none data-[highlighted]:bg-secondary data-[state=checked]:text-primary";

export interface DropDownProps {
  labelId: string;
  value: string;
  onValueChange: (value: string) => void;
  height: string;
  /** The tooltip of the closed drop-down: the whole of a text it may cut. */
  title?: string;
  /** What the closed drop-down shows of the chosen item; null shows nothing. */
  shown: ReactNode;
  /** The items. */
  children: ReactNode;
}

/**
 * A drop-down whose list is made only once it is first reached (the pointer over it, the focus
 * on it, or opened): closed and never reached, its items cost the page nothing. Reached, the
 * list stays, so that typing a letter on the closed drop-down finds its item as before.
 */
export function DropDown({
  labelId,
  value,
  onValueChange,
  height,
  title,
  shown,
  children,
}: DropDownProps) {
  const [reached, setReached] = useState(false);
  const reach = () => setReached(true);
  return (
    <Select.Root
      value={value}
      onValueChange={onValueChange}
      onOpenChange={(open) => open && reach()}
    >
      <Select.Trigger
        aria-labelledby={labelId}
        title={title}
        onPointerEnter={reach}
        onFocus={reach}
        className={`${height} ${dropDownTrigger}`}
      >
        {/* The value takes no class of its own: its box is this one. */}
        <span className="min-w-0 flex-1 truncate">
          <Select.Value>{shown}</Select.Value>
        </span>
        <Select.Icon>
          <ChevronDown size={16} className="text-muted-foreground" />
        </Select.Icon>
      </Select.Trigger>
      {reached && (
        <Select.Portal>
          <Select.Content position="popper" sideOffset={4} className={dropDownContent}>
            <Select.Viewport className="p-1">{children}</Select.Viewport>
          </Select.Content>
        </Select.Portal>
      )}
    </Select.Root>
  );
}
