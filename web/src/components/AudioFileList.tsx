import { FileAudio } from "lucide-react";

import type { AudioListItem } from "../app/types";

interface AudioFileListProps {
  files: AudioListItem[];
}

/** The files of the output folder, below the panel; it shares the height with the editor. */
export function AudioFileList({ files }: AudioFileListProps) {
  return (
    <section className="flex min-h-[150px] flex-1 flex-col overflow-hidden rounded-lg border border-border bg-card">
      <header className="flex h-11 shrink-0 items-center border-b border-border px-4">
        <h2 className="text-xs font-semibold tracking-wider text-muted-foreground uppercase">
          Danh Sách File Đã Tạo
        </h2>
      </header>
      {files.length === 0 && (
        <div className="flex min-h-0 flex-1 flex-col items-center justify-center gap-2 text-muted-foreground">
          <FileAudio className="size-8 opacity-40" aria-hidden />
          <p className="text-sm">Chưa có file âm thanh nào được tạo</p>
        </div>
      )}
    </section>
  );
}
