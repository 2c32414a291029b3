import { FileAudio } from "lucide-react";
import { useRef } from "react";

import type { AudioListItem } from "../app/types";
import { playerRow } from "../lib/audioList";
import { LibraryTable } from "./LibraryTable";
import { PlayerBar, type PlayerBarProps } from "./PlayerBar";
import { useSharedHint } from "./ui/SharedHint";

/** With the player bar's inputs but its URL, which is the player row's. */
export interface AudioFileListProps extends Omit<PlayerBarProps, "audioUrl"> {
  files: AudioListItem[];
  selectedFileIds: string[];
  onSelectionChange: (ids: string[]) => void;
  activeFilePath: string;
  onPlayFile: (row: AudioListItem) => void;
  onDelete: (row: AudioListItem) => void;
}

/** The files of the output folder and the scheduled jobs, with the active file's player. */
export function AudioFileList(props: AudioFileListProps) {
  const { files, activeFilePath, fileName } = props;
  const playing = playerRow(files, activeFilePath, fileName);
  // The rows' tooltips: one for the list, made for the element pointed at or reached.
  const rowHints = useSharedHint();
  const section = useRef<HTMLElement>(null);

  return (
    <section
      ref={section}
      tabIndex={-1}
      aria-labelledby="audio-list-title"
      className="flex min-h-[150px] flex-1 flex-col overflow-hidden rounded-lg border border-border bg-card outline-none"
    >
      <header className="flex h-11 shrink-0 items-center gap-4 border-b border-border px-4">
        <h2
          id="audio-list-title"
          className="shrink-0 text-xs font-semibold tracking-wider text-muted-foreground uppercase"
        >
          Danh Sách File Đã Tạo
        </h2>
        <div className="flex min-w-0 flex-1 justify-center">
          {playing ? (
            <PlayerBar
              audioUrl={playing.audioUrl}
              fileName={fileName}
              isPlaying={props.isPlaying}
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
        <LibraryTable
          files={files}
          selectedFileIds={props.selectedFileIds}
          onSelectionChange={props.onSelectionChange}
          activeFilePath={activeFilePath}
          fileName={fileName}
          isPlaying={props.isPlaying}
          onPlayFile={props.onPlayFile}
          onDelete={props.onDelete}
          list={section}
          hints={rowHints.handlers}
        />
      )}
      {rowHints.hint}
    </section>
  );
}
