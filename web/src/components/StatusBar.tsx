import * as Popover from "@radix-ui/react-popover";
import { Activity, Check, Copy, Cpu, Gpu, MemoryStick, TriangleAlert } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";

import type { StatusBarInputs } from "../app/statusBarInputs";
import { useHwStats } from "../app/useHwStats";
import { connectionIndicator, type IndicatorTone } from "../lib/connectionIndicator";
import { IconButton } from "./ui/IconButton";
import { ProgressBar } from "./ui/ProgressBar";

type StatusBarProps = Partial<StatusBarInputs>;

const toneClasses: Record<IndicatorTone, { text: string; dot: string }> = {
  amber: { text: "text-warning", dot: "bg-warning" },
  red: { text: "text-destructive", dot: "bg-destructive" },
  emerald: { text: "text-primary", dot: "bg-primary" },
};

const copiedMarkMs = 2000;

/** The footer of the main screen: what the engine does, the connection, errors, the load. */
export function StatusBar({
  modelStatus = "Sorelvian Model sẵn sàng",
  serverReady = true,
  connectionStatus = "ready",
  errorMessage,
  progressPercent = 0,
}: StatusBarProps) {
  // Kept while there is no error, so that a later error shows the pop-over again as it was.
  const [errorDetailsOpen, setErrorDetailsOpen] = useState(false);
  const stats = useHwStats();
  const indicator = connectionIndicator(connectionStatus, serverReady);
  const tone = toneClasses[indicator.tone];
  const pulse = indicator.pulsing ? "animate-pulse" : "";
  const hasError = errorMessage !== undefined;
  // The pop-over lives inside the footer, so that it belongs to the footer's landmark.
  const [footer, setFooter] = useState<HTMLElement | null>(null);

  return (
    <Popover.Root open={errorDetailsOpen && hasError} onOpenChange={setErrorDetailsOpen}>
      <Popover.Anchor asChild>
        <footer
          ref={setFooter}
          className={
            "relative flex h-8 w-full shrink-0 items-center justify-between border-t " +
            "border-border bg-[#0b0c0e] px-4 text-[11px] text-muted-foreground select-none"
          }
        >
          {progressPercent > 0 && progressPercent < 100 && (
            <ProgressBar
              percent={progressPercent}
              label="Tiến trình"
              className="absolute inset-x-0 top-0 h-0.5 bg-primary/20"
              fillClassName="bg-primary"
            />
          )}

          <div className="flex min-w-0 items-center gap-4">
            <span className={`flex min-w-0 items-center gap-1.5 ${tone.text}`}>
              <Activity size={12} className="shrink-0" aria-hidden />
              {/* Read out as it changes, without interrupting. */}
              <span role="status" className="truncate">
                {modelStatus}
              </span>
            </span>
            <span className="flex shrink-0 items-center gap-1.5">
              <span
                data-testid="connection-dot"
                className={`size-2 rounded-full ${tone.dot} ${pulse}`}
              />
              <span>{indicator.label}</span>
            </span>
          </div>

          <div className="flex shrink-0 items-center gap-3">
            {/* Always there, so that a new error is read out when it comes. */}
            <span role="status" className="sr-only">
              {hasError ? `Lỗi: ${errorMessage}` : ""}
            </span>
            {hasError && (
              <Popover.Trigger asChild>
                <IconButton
                  label="Nhấn để xem chi tiết lỗi"
                  className={
                    "flex size-6 items-center justify-center rounded text-destructive " +
                    "hover:bg-destructive/15"
                  }
                >
                  <TriangleAlert size={14} aria-hidden />
                </IconButton>
              </Popover.Trigger>
            )}
            <div className="flex items-center gap-3 rounded border border-border px-2 py-0.5">
              <LoadFigure
                icon={<Cpu size={12} aria-hidden />}
                name="CPU"
                value={`${stats.cpu_percent}%`}
              />
              <LoadFigure
                icon={<Gpu size={12} aria-hidden />}
                name="GPU"
                value={`${stats.gpu_util_percent}%`}
              />
              <LoadFigure
                icon={<MemoryStick size={12} aria-hidden />}
                name="VRAM"
                value={`${stats.vram_used_mb}/${stats.vram_total_mb}MB`}
              />
            </div>
          </div>
        </footer>
      </Popover.Anchor>

      {hasError && <ErrorDetails errorMessage={errorMessage} container={footer} />}
    </Popover.Root>
  );
}

function LoadFigure({ icon, name, value }: { icon: ReactNode; name: string; value: string }) {
  return (
    <span className="flex items-center gap-1">
      {icon}
      <span>
        {name} <span className="font-mono text-foreground">{value}</span>
      </span>
    </span>
  );
}

function ErrorDetails({
  errorMessage,
  container,
}: {
  errorMessage: string;
  container: HTMLElement | null;
}) {
  const [copied, markCopied] = useCopiedMark();
  const closeButton = useRef<HTMLButtonElement>(null);

  // The page's origin counts as a secure context, so the web view's own clipboard API is
  // there; it accepts a write only while the click's user activation lasts, so the write
  // starts right in the handler, with nothing awaited before it.
  const copyError = async () => {
    try {
      await navigator.clipboard.writeText(errorMessage);
      markCopied();
    } catch {
      // Nothing to show: the text stays selectable in the box for copying by hand.
    }
  };

  return (
    <Popover.Portal container={container}>
      <Popover.Content
        // The copy button, the first control, would pop its tooltip over the message.
        onOpenAutoFocus={(event) => {
          event.preventDefault();
          closeButton.current?.focus();
        }}
        side="top"
        align="end"
        sideOffset={8}
        alignOffset={16}
        className={
          "z-50 w-[400px] rounded-lg border border-border bg-popover p-4 " +
          "text-popover-foreground shadow-xl"
        }
      >
        <Popover.Title className="flex items-center gap-2 text-sm font-semibold text-destructive">
          <TriangleAlert size={16} aria-hidden />
          Chi tiết lỗi hệ thống
        </Popover.Title>
        <Popover.Description className="mt-2 text-xs text-muted-foreground">
          Đã xảy ra lỗi trong quá trình kết nối hoặc xử lý của Backend.
        </Popover.Description>
        <div className="relative mt-3">
          <pre
            className={
              "max-h-48 overflow-auto rounded-md border border-border bg-background p-3 pr-10 " +
              "font-mono text-xs break-words whitespace-pre-wrap text-destructive select-text"
            }
          >
            {errorMessage}
          </pre>
          <IconButton
            label="Sao chép lỗi"
            onClick={copyError}
            className={
              "absolute top-2 right-2 flex size-6 items-center justify-center rounded bg-card " +
              "text-muted-foreground hover:text-foreground"
            }
          >
            {copied ? (
              <Check size={14} className="text-primary" aria-hidden />
            ) : (
              <Copy size={14} aria-hidden />
            )}
          </IconButton>
        </div>
        <Popover.Close
          ref={closeButton}
          className={
            "mt-3 w-full rounded-md bg-secondary py-1.5 text-xs text-secondary-foreground " +
            "hover:bg-secondary/80"
          }
        >
          Đóng
        </Popover.Close>
      </Popover.Content>
    </Popover.Portal>
  );
}

/** Whether the text has just been copied: true for two seconds after each copy. */
function useCopiedMark(): [boolean, () => void] {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const markCopied = () => {
    clearTimeout(timer.current);
    setCopied(true);
    timer.current = setTimeout(() => setCopied(false), copiedMarkMs);
  };
  return [copied, markCopied];
}
