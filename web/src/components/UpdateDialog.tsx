import { CircleAlert, Download, RefreshCw } from "lucide-react";
import type { RefObject } from "react";
import type { UpdateStatus } from "../lib/updateStatus";
import { DialogButton, DialogFooter, DialogFrame } from "./ui/DialogFrame";
import { ProgressBar } from "./ui/ProgressBar";

interface UpdateDialogProps {
  open: boolean;
  /** The caller keeps the dialog open while a download runs. */
  onOpenChange: (open: boolean) => void;
  /** Where the focus goes on closing when the control that opened the dialog is gone. */
  returnFocusTo?: RefObject<HTMLElement | null>;
  status: UpdateStatus;
  newVersion: string;
  releaseNotes?: string;
  percent: number;
  error: string;
  onInstall: () => void;
  onRetry: () => void;
}

export function UpdateDialog({
  open,
  onOpenChange,
  returnFocusTo,
  status,
  newVersion,
  releaseNotes,
  percent,
  error,
  onInstall,
  onRetry,
}: UpdateDialogProps) {
  const downloading = status === "downloading";
  const close = () => onOpenChange(false);
  return (
    <DialogFrame
      open={open}
      onOpenChange={onOpenChange}
      returnFocusTo={returnFocusTo}
      icon={
        downloading ? (
          <Download className="size-5 animate-pulse text-warning" aria-hidden />
        ) : (
          <RefreshCw className="size-5 text-primary" aria-hidden />
        )
      }
      title={downloading ? "Đang Cập Nhật Ứng Dụng" : "Cập Nhật Phần Mềm"}
      description={
        downloading
          ? "Vui lòng không đóng ứng dụng trong quá trình tải xuống và cài đặt."
          : `Bản cập nhật phiên bản mới v${newVersion} đã sẵn sàng.`
      }
      maxWidthClass="max-w-[450px]"
    >
      {status === "available" && (
        <>
          {releaseNotes && (
            <div
              className={
                "max-h-[150px] overflow-y-auto rounded-lg border border-border bg-background/60 " +
                "p-3 text-[13px]"
              }
            >
              <p className="mb-1.5 font-semibold text-foreground">Nội dung cập nhật:</p>
              <p className="whitespace-pre-wrap text-secondary-foreground">{releaseNotes}</p>
            </div>
          )}
          <DialogFooter>
            <DialogButton look="secondary" onClick={close}>
              Để sau
            </DialogButton>
            <DialogButton look="primary" onClick={onInstall}>
              Cập nhật ngay
            </DialogButton>
          </DialogFooter>
        </>
      )}
      {downloading && (
        <div className="flex flex-col gap-2 text-[13px]">
          <div className="flex items-center justify-between">
            <span className="text-secondary-foreground">Đang tải và cài đặt bản cập nhật...</span>
            <span className="font-mono font-semibold text-primary">{percent}%</span>
          </div>
          <ProgressBar
            percent={Math.min(percent, 100)}
            className="h-2 overflow-hidden rounded-full bg-secondary"
            fillClassName="bg-primary"
          />
          <p className="text-xs text-muted-foreground">
            Ứng dụng sẽ tự động khởi động lại sau khi hoàn tất.
          </p>
        </div>
      )}
      {status === "error" && (
        <>
          <p
            className={
              "flex items-start gap-2 rounded-lg border border-destructive/30 bg-destructive/10 " +
              "p-3 text-[13px] break-words text-destructive"
            }
          >
            <CircleAlert className="mt-0.5 size-4 shrink-0" aria-hidden />
            {/* A long address breaks anywhere rather than run out of the box. */}
            <span className="min-w-0 [overflow-wrap:anywhere]">Có lỗi xảy ra: {error}</span>
          </p>
          <DialogFooter>
            <DialogButton look="secondary" onClick={close}>
              Đóng
            </DialogButton>
            <DialogButton look="primary" onClick={onRetry}>
              Thử lại
            </DialogButton>
          </DialogFooter>
        </>
      )}
    </DialogFrame>
  );
}
