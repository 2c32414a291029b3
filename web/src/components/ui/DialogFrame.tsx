import * as Dialog from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import { useLayoutEffect, useRef, type ReactNode, type RefObject } from "react";

import { focusBack, focusedElement } from "./focusBack";

interface DialogFrameProps {
  open: boolean;
  /** Every way of closing ends here: the corner button, Escape and a press outside. */
  onOpenChange: (open: boolean) => void;
  icon: ReactNode;
  title: string;
  description: string;
  /** The widest the dialog grows, as a Tailwind class. */
  maxWidthClass: string;
  children?: ReactNode;
  /** Where the focus goes on closing when the control that opened the dialog is gone. */
  returnFocusTo?: RefObject<HTMLElement | null>;
}

/**
 * A modal dialog of the title bar: a card over a dimmed page with a corner close button, its
 * title with an icon, and a description. The dimmed page around it is marked not to start a
 * window move, so a press there only closes the dialog.
 */
export function DialogFrame({
  open,
  onOpenChange,
  icon,
  title,
  description,
  maxWidthClass,
  children,
  returnFocusTo,
}: DialogFrameProps) {
  // The control that had the focus when the dialog opened (a layout effect runs before the
  // dialog takes the focus): the dialogs are opened by state, not by a trigger of their own.
  const opener = useRef<HTMLElement | null>(null);
  useLayoutEffect(() => {
    if (open) opener.current = focusedElement();
  }, [open]);

  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay
          data-no-drag
          className="fixed inset-0 z-50 bg-black/70"
        />
        <Dialog.Content
          onCloseAutoFocus={(event) => {
            event.preventDefault();
            focusBack(opener.current, returnFocusTo?.current);
          }}
          className={
            "fixed top-1/2 left-1/2 z-50 flex max-h-[calc(100vh-2rem)] w-[calc(100%-2rem)] " +
            "-translate-x-1/2 -translate-y-1/2 flex-col gap-4 rounded-xl border border-border " +
            `bg-card p-6 text-card-foreground shadow-2xl shadow-black/50 ${maxWidthClass}`
          }
        >
          <Dialog.Close
            aria-label="Đóng hộp thoại"
            className={
              "absolute top-4 right-4 rounded-md p-1 text-muted-foreground transition-colors " +
              "hover:bg-secondary hover:text-foreground"
            }
          >
            <X className="size-4" aria-hidden />
          </Dialog.Close>
          <div className="flex flex-col gap-1.5 pr-8">
            <Dialog.Title className="flex items-center gap-2 text-lg font-semibold">
              {icon}
              {title}
            </Dialog.Title>
            <Dialog.Description className="text-sm text-muted-foreground">
              {description}
            </Dialog.Description>
          </div>
          {children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

/** The row of a dialog's buttons, at its right. */
export function DialogFooter({ children }: { children: ReactNode }) {
  return <div className="flex justify-end gap-2">{children}</div>;
}

const buttonLooks = {
  primary: "bg-primary text-primary-foreground hover:bg-primary/90",
  secondary: "bg-secondary text-secondary-foreground hover:text-foreground",
};

export function DialogButton({
  look,
  onClick,
  children,
}: {
  look: keyof typeof buttonLooks;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      className={`rounded-md px-4 py-2 text-sm font-medium transition-colors ${buttonLooks[look]}`}
    >
      {children}
    </button>
  );
}
