import * as Checkbox from "@radix-ui/react-checkbox";
import { Check, Clock, FileAudio, FolderOpen, Pause, Play, Trash2 } from "lucide-react";
import { useContext } from "react";

import { callLoggingFailure } from "../app/loggedCommand";
import type { AudioListItem } from "../app/types";
import {
  isActiveRow,
  playerRow,
  rowCreatedAt,
  rowDuration,
  rowFormat,
  statusChip,
} from "../lib/audioList";
import { FacilitiesContext } from "../shell/facilities";
import { PlayerBar, type PlayerBarProps } from "./PlayerBar";
import { Hint } from "./ui/Hint";
import { IconButton } from "./ui/IconButton";
import { IsolatedText } from "./ui/IsolatedText";

/** With the player bar's inputs but its URL, which is the player row's. */
export interface AudioFileListProps extends Omit<PlayerBarProps, "audioUrl"> {
  files: AudioListItem[];
  selectedFileIds: string[];
  onSelectionChange: (ids: string[]) => void;
  activeFilePath: string;
  onPlayFile: (row: AudioListItem) => void;
  onDelete: (row: AudioListItem) => void;
}

function TickBox(props: { checked: boolean; label: string; onChange: (checked: boolean) => void }) {
  return (
    <Checkbox.Root
      checked={props.checked}
      onCheckedChange={(checked) => props.onChange(checked === true)}
      aria-label={props.label}
      className="flex size-4 items-center justify-center rounded border border-border bg-background data-[state=checked]:border-primary data-[state=checked]:bg-primary"
    >
      <Checkbox.Indicator>
        <Check className="size-3 text-primary-foreground" aria-hidden />
      </Checkbox.Indicator>
    </Checkbox.Root>
  );
}

function StatusChip({ row }: { row: AudioListItem }) {
  const chip = statusChip(row);
  if (!chip) return null;
  const look = chip.failed
    ? "bg-destructive/15 text-destructive"
    : "animate-pulse bg-primary/15 text-primary";
  return (
    <Hint text={row.statusLog ?? ""}>
      <span className={`ml-2 shrink-0 rounded-full px-1.5 py-0.5 text-[10px] font-semibold ${look}`}>
        {chip.text}
      </span>
    </Hint>
  );
}

function RowIcon({ row, active, isPlaying }: { row: AudioListItem; active: boolean; isPlaying: boolean }) {
  if (row.format === "PLANNING") return <Clock className="size-4 shrink-0 text-amber-500" aria-hidden />;
  if (!active) return <FileAudio className="size-4 shrink-0 text-muted-foreground" aria-hidden />;
  return isPlaying ? (
    <Pause className="size-4 shrink-0 animate-pulse text-primary" aria-hidden />
  ) : (
    <Play className="size-4 shrink-0 text-primary" aria-hidden />
  );
}

/** The files of the output folder and the scheduled jobs, with the active file's player. */
export function AudioFileList(props: AudioFileListProps) {
  const { files, selectedFileIds, activeFilePath, fileName, isPlaying } = props;
  const facilities = useContext(FacilitiesContext);
  const playing = playerRow(files, activeFilePath, fileName);
  const allSelected = files.length > 0 && selectedFileIds.length === files.length;

  const toggle = (row: AudioListItem, checked: boolean) =>
    props.onSelectionChange(
      checked ? [...selectedFileIds, row.id] : selectedFileIds.filter((id) => id !== row.id),
    );

  const showInFolder = (row: AudioListItem) =>
    callLoggingFailure(
      facilities,
      (commands) => commands.showInFolder({ path: row.filePath }),
      "Lỗi khi mở thư mục:",
    );

  return (
    <section className="flex min-h-[150px] flex-1 flex-col overflow-hidden rounded-lg border border-border bg-card">
      <header className="flex h-11 shrink-0 items-center gap-4 border-b border-border px-4">
        <h2 className="shrink-0 text-xs font-semibold tracking-wider text-muted-foreground uppercase">
          Danh Sách File Đã Tạo
        </h2>
        <div className="flex min-w-0 flex-1 justify-center">
          {playing ? (
            <PlayerBar
              audioUrl={playing.audioUrl}
              fileName={fileName}
              isPlaying={isPlaying}
              currentTime={props.currentTime}
              duration={props.duration}
              onPlay={props.onPlay}
              onPause={props.onPause}
              onSeek={props.onSeek}
            />
          ) : (
            <p className="text-xs text-muted-foreground italic">Chọn một file bên dưới để phát</p>
          )}
        </div>
      </header>
      {files.length === 0 ? (
        <div className="flex min-h-0 flex-1 flex-col items-center justify-center gap-2 text-muted-foreground">
          <FileAudio className="size-8 opacity-40" aria-hidden />
          <p className="text-sm">Chưa có file âm thanh nào được tạo</p>
        </div>
      ) : (
        <div className="min-h-0 flex-1 overflow-auto">
          <table className="w-full table-fixed border-collapse text-sm">
            <thead className="sticky top-0 z-10 bg-card text-[11px] tracking-wider text-muted-foreground uppercase">
              <tr className="border-b border-border text-left">
                <th className="w-10 px-3 py-2">
                  <Hint text="Chọn tất cả">
                    <span className="inline-flex">
                      <TickBox
                        checked={allSelected}
                        label="Chọn tất cả"
                        onChange={(checked) =>
                          props.onSelectionChange(checked ? files.map((row) => row.id) : [])
                        }
                      />
                    </span>
                  </Hint>
                </th>
                <th className="w-[22%] px-2 py-2 font-semibold">Tên File</th>
                <th className="px-2 py-2 font-semibold">Nội Dung</th>
                <th className="w-[16%] px-2 py-2 font-semibold">Giọng Nói</th>
                <th className="w-24 px-2 py-2 font-semibold">Thời Lượng</th>
                <th className="w-24 px-2 py-2 font-semibold">Định Dạng</th>
                <th className="w-36 px-2 py-2 font-semibold">Ngày Tạo</th>
                <th className="w-20 px-2 py-2" />
              </tr>
            </thead>
            <tbody>
              {files.map((row) => {
                const planning = row.format === "PLANNING";
                const active = isActiveRow(row, activeFilePath, fileName);
                return (
                  <tr
                    key={row.id}
                    data-testid="audio-row"
                    onClick={() => !planning && props.onPlayFile(row)}
                    className={`border-b border-l-2 border-b-border/60 ${
                      active
                        ? "border-l-primary bg-primary/10"
                        : "border-l-transparent hover:bg-muted/40"
                    } ${planning ? "" : "cursor-pointer"}`}
                  >
                    <td className="px-3 py-2" onClick={(event) => event.stopPropagation()}>
                      <TickBox
                        checked={selectedFileIds.includes(row.id)}
                        label={`Chọn ${row.name}`}
                        onChange={(checked) => toggle(row, checked)}
                      />
                    </td>
                    <td className="px-2 py-2">
                      <div className="flex min-w-0 items-center gap-2">
                        <RowIcon row={row} active={active} isPlaying={isPlaying} />
                        <span className={`truncate ${active ? "font-bold text-primary" : ""}`}>
                          <IsolatedText text={row.name} />
                        </span>
                      </div>
                    </td>
                    <td className="px-2 py-2">
                      {row.text ? (
                        <Hint text={row.text}>
                          <span className="block truncate text-muted-foreground">{row.text}</span>
                        </Hint>
                      ) : (
                        <span className="text-muted-foreground/50 italic">Không có nội dung</span>
                      )}
                    </td>
                    <td className="px-2 py-2">
                      <div className="flex min-w-0 items-center">
                        <span className="truncate"><IsolatedText text={row.speaker} /></span>
                        <StatusChip row={row} />
                      </div>
                    </td>
                    <td className="px-2 py-2 font-mono text-xs tabular-nums">{rowDuration(row)}</td>
                    <td className="px-2 py-2 text-xs">{rowFormat(row)}</td>
                    <td className="px-2 py-2 text-xs text-muted-foreground tabular-nums">
                      {rowCreatedAt(row)}
                    </td>
                    <td className="px-2 py-2" onClick={(event) => event.stopPropagation()}>
                      <div className="flex items-center justify-end gap-1">
                        {!planning && (
                          <IconButton
                            label="Mở thư mục chứa file"
                            onClick={() => void showInFolder(row)}
                            className="rounded p-1 text-muted-foreground hover:bg-muted hover:text-foreground"
                          >
                            <FolderOpen className="size-4" aria-hidden />
                          </IconButton>
                        )}
                        <IconButton
                          label="Xóa file"
                          onClick={() => props.onDelete(row)}
                          className="rounded p-1 text-muted-foreground hover:bg-destructive/15 hover:text-destructive"
                        >
                          <Trash2 className="size-4" aria-hidden />
                        </IconButton>
                      </div>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
    </section>
  );
}
