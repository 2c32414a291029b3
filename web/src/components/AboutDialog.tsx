import { Check, Info, LoaderCircle, RefreshCw, Sparkles } from "lucide-react";
import type { RefObject } from "react";

import productIcon from "../assets/sorelvian-icon.ico";
import type { UpdateStatus } from "../lib/updateStatus";
import { closedFor } from "./ui/closedFor";
import { DialogFrame } from "./ui/DialogFrame";

interface AboutDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** Where the focus goes on closing when the control that opened the dialog is gone. */
  returnFocusTo?: RefObject<HTMLElement | null>;
  version: string;
  updateStatus: UpdateStatus;
  newVersion: string;
  onCheckForUpdates: () => void;
  onShowUpdate: () => void;
}

const highlights = [
  "Đọc diễn cảm siêu thực, ngắt nghỉ tự nhiên",
  "Xử lý văn bản siêu dài không giới hạn ký tự",
  "Xuất file Audio Lossless chuẩn phòng thu",
  "Tối ưu hóa đa luồng, vắt kiệt hiệu năng CPU/GPU",
  "Xếp hàng đợi, tự động đọc liên tục nhiều văn bản",
  "Bảo mật dữ liệu 100% không cần Internet",
];

export function AboutDialog({
  open,
  onOpenChange,
  returnFocusTo,
  version,
  updateStatus,
  newVersion,
  onCheckForUpdates,
  onShowUpdate,
}: AboutDialogProps) {
  return (
    <DialogFrame
      open={open}
      onOpenChange={onOpenChange}
      returnFocusTo={returnFocusTo}
      icon={<Info className="size-5 text-primary" aria-hidden />}
      title="Thông Tin Ứng Dụng"
      description="Phiên bản phần mềm và điều khoản sử dụng"
      maxWidthClass="max-w-[650px]"
    >
      <div className="flex items-center gap-4 rounded-lg border border-border bg-background/60 p-4">
        <img src={productIcon} alt="" className="size-16 shrink-0" draggable={false} />
        <div className="flex min-w-0 flex-col items-start gap-1.5">
          <h3 className="text-xl font-bold tracking-wide uppercase">
            Sorelvian <span className="text-primary">Desktop</span>
          </h3>
          <p className="text-sm text-muted-foreground">Phiên bản: {version} Beta</p>
          <UpdateLine
            status={updateStatus}
            newVersion={newVersion}
            onCheckForUpdates={onCheckForUpdates}
            onShowUpdate={onShowUpdate}
          />
        </div>
      </div>

      <p className="text-sm leading-relaxed text-secondary-foreground">
        <strong className="text-foreground">Sorelvian</strong> là ứng dụng trí tuệ nhân tạo
        chuyển văn bản thành giọng nói chất lượng cao, xử lý hoàn toàn ngay trên máy tính của bạn
        (Local AI, không cần kết nối mạng), giúp xử lý nhanh chóng và bảo mật tuyệt đối dữ liệu
        của người dùng.
      </p>

      <section className="rounded-lg border border-primary/20 bg-primary/5 p-4">
        <h4 className="mb-3 flex items-center gap-2 text-sm font-semibold text-primary">
          <Sparkles className="size-4" aria-hidden />
          Tính Năng Nổi Bật
        </h4>
        <ul className="grid grid-cols-1 gap-2 text-[13px] sm:grid-cols-2">
          {highlights.map((item) => (
            <li key={item} className="flex items-start gap-2">
              <Check className="mt-0.5 size-3.5 shrink-0 text-primary" aria-hidden />
              {item}
            </li>
          ))}
        </ul>
      </section>
    </DialogFrame>
  );
}

interface UpdateLineProps {
  status: UpdateStatus;
  newVersion: string;
  onCheckForUpdates: () => void;
  onShowUpdate: () => void;
}

/** Under the version: what the last check said, or the way to ask for one. */
function UpdateLine({ status, newVersion, onCheckForUpdates, onShowUpdate }: UpdateLineProps) {
  if (status === "latest")
    return <p className="text-xs text-primary">Ứng dụng của bạn đã ở phiên bản mới nhất.</p>;
  if (status === "available")
    return (
      <button
        type="button"
        onClick={onShowUpdate}
        className={
          "rounded-md bg-primary px-3 py-1.5 text-xs font-semibold text-primary-foreground " +
          "shadow-[0_0_12px_rgba(16,185,129,0.35)] transition-colors hover:bg-primary/90"
        }
      >
        Có bản cập nhật mới v{newVersion} - Xem & Cài đặt
      </button>
    );
  const checking = status === "checking";
  return (
    <button
      type="button"
      {...closedFor(checking, onCheckForUpdates)}
      className={
        "flex items-center gap-1.5 rounded-md border border-border px-3 py-1.5 text-xs " +
        "text-secondary-foreground transition-colors hover:bg-secondary hover:text-foreground " +
        "aria-disabled:cursor-not-allowed aria-disabled:opacity-60"
      }
    >
      {checking ? (
        <>
          <LoaderCircle className="size-3.5 animate-spin" aria-hidden />
          Đang kiểm tra...
        </>
      ) : (
        <>
          <RefreshCw className="size-3.5" aria-hidden />
          Kiểm tra cập nhật
        </>
      )}
    </button>
  );
}
