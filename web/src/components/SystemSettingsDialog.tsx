import { Cpu, FolderOpen, Gpu, Settings, Zap } from "lucide-react";
import { useContext, type RefObject } from "react";

import {
  estimateSpeed,
  fastestDevice,
  featureTooltip,
  type HardwareEntry,
} from "../lib/speedEstimate";
import { FacilitiesContext } from "../shell/facilities";
import { DialogButton, DialogFooter, DialogFrame } from "./ui/DialogFrame";
import { Hint } from "./ui/Hint";
import { IconButton } from "./ui/IconButton";

interface SystemSettingsDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** Where the focus goes on closing when the control that opened the dialog is gone. */
  returnFocusTo?: RefObject<HTMLElement | null>;
  storageFolder: string;
  onStorageFolderChange: (folder: string) => void;
  hardware: HardwareEntry[];
  selectedDevice: string;
  onSelectDevice: (id: string) => void;
}

/**
 * The storage folder and the processing device, shown and chosen. Nothing here is saved or sent
 * to the program: the values live in the title bar until the page is reloaded.
 */
export function SystemSettingsDialog({
  open,
  onOpenChange,
  returnFocusTo,
  storageFolder,
  onStorageFolderChange,
  hardware,
  selectedDevice,
  onSelectDevice,
}: SystemSettingsDialogProps) {
  const facilities = useContext(FacilitiesContext);
  const close = () => onOpenChange(false);

  async function pickFolder() {
    const openDialog = await facilities.openDialog();
    if (!openDialog) return;
    try {
      const chosen = await openDialog({
        directory: true,
        multiple: false,
        defaultPath: storageFolder || undefined,
        title: "Chọn Thư Mục Lưu Trữ Audio",
      });
      if (typeof chosen === "string") onStorageFolderChange(chosen);
    } catch (failure) {
      console.error("Failed to open dialog:", failure);
    }
  }

  function chooseFastest() {
    const fastest = fastestDevice(hardware);
    if (fastest !== null) onSelectDevice(fastest);
  }

  return (
    <DialogFrame
      open={open}
      onOpenChange={onOpenChange}
      returnFocusTo={returnFocusTo}
      icon={<Settings className="size-5 text-primary" aria-hidden />}
      title="Cài Đặt Hệ Thống"
      description="Cấu hình các thông số mặc định và phần cứng xử lý"
      maxWidthClass="max-w-[650px]"
    >
      <div className="-mr-2 flex max-h-[70vh] flex-col gap-6 overflow-y-auto pr-2">
        <section className="flex flex-col gap-2">
          <label htmlFor="storage-folder" className="text-sm font-semibold">
            Đường dẫn file Audio
          </label>
          <p className="text-xs text-muted-foreground">
            Nơi lưu trữ AI audio đã được tạo và lên kế hoạch.
          </p>
          <div className="flex gap-2">
            <input
              id="storage-folder"
              value={storageFolder}
              title={storageFolder}
              onChange={(event) => onStorageFolderChange(event.target.value)}
              className={
                "h-9 min-w-0 flex-1 rounded-md border border-border bg-input px-3 font-mono text-ellipsis " +
                "text-[13px] outline-none focus:border-primary"
              }
            />
            <IconButton
              label="Mở hộp thoại chọn thư mục"
              onClick={pickFolder}
              className={
                "flex size-9 shrink-0 items-center justify-center rounded-md border border-border " +
                "bg-secondary text-secondary-foreground transition-colors hover:text-foreground"
              }
            >
              <FolderOpen className="size-4" aria-hidden />
            </IconButton>
          </div>
        </section>

        <section className="flex flex-col gap-2">
          <div className="flex items-center justify-between gap-2">
            <span className="text-sm font-semibold">Hardware Config (Xử lý)</span>
            <Hint text="Tự động tính toán và chọn phần cứng có tốc độ xử lý nhanh nhất">
              <button
                type="button"
                onClick={chooseFastest}
                className={
                  "flex items-center gap-1 rounded-full border border-primary/30 bg-primary/10 " +
                  "px-2.5 py-1 text-xs font-medium text-primary transition-colors hover:bg-primary/20"
                }
              >
                <Zap className="size-3" aria-hidden />
                Tối ưu lựa chọn
              </button>
            </Hint>
          </div>
          <p className="text-xs text-muted-foreground">
            Sorelvian sẽ giúp người dùng chọn phần cứng tối ưu để sử dụng tuy nhiên bạn vẫn có
            thể tùy chỉnh theo ý mình.
          </p>
          <div className="flex flex-col gap-2">
            {hardware.map((entry) => (
              <DeviceCard
                key={entry.id}
                entry={entry}
                selected={entry.id === selectedDevice}
                onSelect={() => onSelectDevice(entry.id)}
              />
            ))}
          </div>
        </section>
      </div>

      <DialogFooter>
        <DialogButton look="secondary" onClick={close}>
          Hủy
        </DialogButton>
        <DialogButton look="primary" onClick={close}>
          Lưu cấu hình
        </DialogButton>
      </DialogFooter>
    </DialogFrame>
  );
}

interface DeviceCardProps {
  entry: HardwareEntry;
  selected: boolean;
  onSelect: () => void;
}

function DeviceCard({ entry, selected, onSelect }: DeviceCardProps) {
  const isCpu = entry.device_type === "cpu";
  const Icon = isCpu ? Cpu : Gpu;
  const chips = deviceChips(entry);
  return (
    <button
      type="button"
      data-no-drag
      aria-pressed={selected}
      onClick={onSelect}
      className={
        "relative flex w-full flex-col gap-3 rounded-lg border p-3 text-left transition-colors " +
        (selected
          ? "border-primary bg-primary/10 shadow-[0_0_16px_rgba(16,185,129,0.18)]"
          : "border-border bg-background/60 hover:border-primary/40")
      }
    >
      {selected && (
        <span className="absolute top-2 right-2 size-2 animate-pulse rounded-full bg-primary" />
      )}
      <span className="flex w-full items-center gap-3">
        <span
          className={
            "flex size-9 shrink-0 items-center justify-center rounded-md " +
            (selected ? "bg-primary/20 text-primary" : "bg-secondary text-secondary-foreground")
          }
        >
          <Icon className="size-5" aria-hidden />
        </span>
        <span className="flex min-w-0 flex-1 flex-col">
          <Hint text={entry.name}>
            <span className="truncate text-sm font-semibold">{entry.name}</span>
          </Hint>
          <span className="text-xs text-muted-foreground">
            {entry.device_type === "gpu" ? "Graphics Processing Unit" : "Central Processing Unit"}
          </span>
        </span>
        <Hint text="Ước tính thời gian thực thi trên một phút audio">
          <span className="flex shrink-0 flex-col items-end pr-3">
            <span className="text-[10px] text-muted-foreground">Tốc độ</span>
            <span className="font-mono text-sm font-semibold text-primary">
              ~{estimateSpeed(entry).total}s
            </span>
          </span>
        </Hint>
      </span>
      {chips.length > 0 && (
        <span className="flex flex-wrap gap-1.5">
          {chips.map((chip, index) => (
            <Hint key={index} text={chip.tooltip}>
              <span
                className={
                  "rounded border border-border bg-secondary px-1.5 py-0.5 font-mono " +
                  "text-[11px] text-secondary-foreground"
                }
              >
                {chip.text}
              </span>
            </Hint>
          ))}
        </span>
      )}
    </button>
  );
}

interface Chip {
  text: string;
  tooltip: string;
}

/** The memory figures rounded to whole GB, then the features with what each means. */
function deviceChips(entry: HardwareEntry): Chip[] {
  const chips: Chip[] = [];
  if (entry.vram_gb)
    chips.push({
      text: `${Math.round(entry.vram_gb)} GB VRAM`,
      tooltip:
        "Dung lượng bộ nhớ đồ họa (VRAM). Rất quan trọng (Khuyến nghị >= 6GB) để chạy mô hình AI cục bộ mượt mà.",
    });
  if (entry.ram_gb)
    chips.push({
      text: `${Math.round(entry.ram_gb)} GB RAM`,
      tooltip:
        "Dung lượng RAM hệ thống. Ảnh hưởng trực tiếp tới việc nạp mô hình vào bộ nhớ đệm khi thiếu VRAM.",
    });
  for (const feature of entry.features)
    chips.push({ text: feature, tooltip: featureTooltip(feature) });
  return chips;
}
